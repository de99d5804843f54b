// What agents can record, as JSON: display entries with their encoder pixel sizes and window entries
// with the display they lie on and their effective backing scale. Objects are written with their keys
// in byte order; floats stay floats. Any thread; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/capture_types.h"
#include "capture/displays.h"
#include "capture/front_end.h"
#include "common/json.h"

namespace fw::capture {

// Window number -> measured backing scale; holds only finite values of at least 1.0.
using WindowScales = std::unordered_map<std::uint32_t, double>;

// Window targets of the listed windows at least 50 × 50 points, in listing order: id = client window,
// bounds = the frame, owner_pid 0 and app_name empty when unknown, texts made valid UTF-8 (U+FFFD).
std::vector<CaptureTarget> window_targets_from_windows(const std::vector<NativeWindow>& windows);

// The live window list: every top-level window of the X display, mapped or not, front to back, at
// least 50 × 50 points. Never cached; blocking, at most about 5 s. Error:
// "could not enumerate ScreenCaptureKit windows: <cause>" ("timed out" after 5 s).
std::expected<std::vector<CaptureTarget>, std::string> list_shareable_windows(const Backend& backend = native_backend());

// X11 offers no per-window point-to-pixel scale: every window falls back to its display's scale.
WindowScales window_point_pixel_scales(const std::vector<CaptureTarget>& windows);

// The display of an area or a window's bounds: the first containing its centre (edges inclusive),
// else the largest positive overlap (lowest index on ties), else none.
std::optional<std::size_t> display_of(const CaptureArea& bounds, const std::vector<DisplayInfo>& displays);

// One window entry: the eight target keys, plus the display keys when a display contains the
// window's centre (edges inclusive, lowest index) or overlaps it most.
json::Value window_target_json(const CaptureTarget& target, const std::vector<DisplayInfo>& displays,
                               std::optional<double> window_scale);
json::Value window_targets_to_json(const std::vector<CaptureTarget>& windows, const WindowScales& scales,
                                   const std::vector<DisplayInfo>& displays);

// One entry per display, in display-index order; "isDefault" marks `default_index`.
json::Value source_displays_json(const std::vector<DisplayInfo>& displays, std::optional<std::size_t> default_index);

}  // namespace fw::capture
