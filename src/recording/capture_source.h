// What a recording captures and at which size: the crop area mapped onto one display, the window or
// display source (never falling back when the caller pinned the capture to one display), the backing
// scale and the H.264-capped video size. Runs inside the start; the printed lines are handed back for
// the start to print in order. Pure apart from the `CaptureDisplays` calls.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "recording/recording_options.h"

namespace fw::recording {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;  // points, top-left origin
};

// One display of the shareable content. `mode_pixel_width` / `mode_point_width` describe its current
// mode (absent when it has none).
struct ShareableDisplay {
  std::uint32_t display_id = 0;
  Rect frame;
  std::optional<double> mode_pixel_width;
  std::optional<double> mode_point_width;
};

struct ShareableWindow {
  std::uint32_t window_id = 0;
  std::int32_t pid = 0;
  std::string title;
  Rect frame;
  std::optional<double> filter_scale;  // point-to-pixel scale of a filter made for this window alone
};

// The capture targets at one moment.
struct ShareableContent {
  std::vector<ShareableDisplay> displays;
  std::vector<ShareableWindow> windows;
};

// The display list of the capture subsystem (X11: XRandR monitors, the primary first).
class CaptureDisplays {
 public:
  virtual ~CaptureDisplays() = default;
  // Active displays in the system's order; a display's position is its display index.
  virtual std::vector<Rect> list_active_displays() = 0;
  // The display id of the capture target for a display index, none when there is none.
  virtual std::optional<std::uint32_t> resolve_display_capture_target(std::size_t display_index) = 0;
};

struct CaptureDisplayChoice {
  std::size_t display_index = 0;
  double display_x = 0, display_y = 0;
  double relative_x = 0, relative_y = 0;
  std::uint32_t area_width = 0, area_height = 0;
  std::uint32_t display_id = 0;  // 0 without an area
};

// Maps the crop area onto a display; appends its progress lines to `printed`. Fails only with an area
// and no active display at all.
std::expected<CaptureDisplayChoice, std::string> resolve_capture_display(const CaptureArea& area,
                                                                         CaptureDisplays& displays,
                                                                         std::vector<std::string>& printed);

struct CaptureSource {
  bool is_window = false;
  std::optional<ShareableWindow> window;  // window sources
  ShareableDisplay display;               // the display captured, or the one the window lies on
};

std::expected<CaptureSource, std::string> select_capture_source(const ShareableContent& content,
                                                                std::optional<std::uint32_t> target_id,
                                                                std::optional<std::uint32_t> expected_isolated_display_id,
                                                                std::uint32_t capture_display_id);

double display_backing_scale(const ShareableDisplay& display);

struct CaptureGeometry {
  CaptureSource source;
  std::optional<CaptureDisplayChoice> area;  // with a crop area
  double content_width = 0, content_height = 0;
  double scale = 1;
  std::uint32_t pixel_width = 0, pixel_height = 0;
  std::uint32_t capture_width = 0, capture_height = 0;
  bool crop = false;
  std::vector<std::string> printed;  // progress lines, in order, without line breaks
};

// Steps A to F: area, source, content size, scale, pixel size and the H.264 cap.
std::expected<CaptureGeometry, std::string> plan_capture_geometry(const RecordingOptions& options,
                                                                  const ShareableContent& content,
                                                                  CaptureDisplays& displays);

}  // namespace fw::recording
