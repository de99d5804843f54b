// Still screenshots of a display, a window or an area, and the selection screenshots built on them.
// Each call creates its own capturer through the backend, takes one frame and stops it; nothing
// survives a call. Runs on the calling (task-pool) thread; blocks it for about 100 ms per frame.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_types.h"
#include "capture/front_end.h"

namespace fw::capture {

struct CropDisplay {
  std::size_t index = 0;
  double origin_x = 0, origin_y = 0;
  bool contains_area = false;  // step 1 found it (the area lies wholly on it)
  bool contains_centre = false;
};

// The display of an area: the first that holds it wholly, else the first that holds its centre, else
// display 0 with the origin (0, 0).
CropDisplay find_crop_display(const std::vector<CaptureArea>& displays, const CaptureArea& area);

// The crop of a single screenshot: origin held at 0, size the smaller of the area's and what is left
// of the display, held to 0..4294967295 and cut to whole points.
CaptureArea screenshot_crop(const CaptureArea& display, const CropDisplay& choice, const CaptureArea& area);
// The crop of one area of a multi-selection: the same origin, sizes neither held nor cut.
CaptureArea multi_selection_crop(const CaptureArea& display, const CropDisplay& choice, const CaptureArea& area);

// The front end's window targets whose title is one of the own-window titles and that belong to
// this process (pid `own_pid`).
std::vector<FrontEndTarget> own_window_exclusions(const std::vector<FrontEndTarget>& targets, std::int32_t own_pid);
std::vector<FrontEndTarget> own_window_exclusions(const Backend& backend = native_backend());

std::vector<std::uint8_t> bgra_to_rgba(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> rgb_to_rgba(const std::vector<std::uint8_t>& bytes);

std::expected<ScreenshotResult, std::string> take_screenshot_core(std::optional<std::uint32_t> target_id,
                                                                  std::optional<CaptureArea> area,
                                                                  const Backend& backend = native_backend());
std::expected<ScreenshotResult, std::string> capture_selection_core(const SelectionResult& selection,
                                                                    const Backend& backend = native_backend());

// One RGBA capture of a multi-selection.
struct CapturedArea {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
struct Canvas {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
// Side by side, top-aligned, 8 transparent pixels between neighbours.
Canvas compose_selection_canvas(const std::vector<CapturedArea>& captures);

std::expected<ScreenshotResult, std::string> capture_multiple_selections(const std::vector<SelectionResult>& selections,
                                                                         const Backend& backend = native_backend());

}  // namespace fw::capture
