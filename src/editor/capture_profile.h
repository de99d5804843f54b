// Capture profiles of background editors: the logical size at which the page lays out and the
// backing scale at which it is drawn, their encoded (pixel) size, the monitor that best holds them
// and the page zoom that maps one onto a display. Pure functions and payload reads; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "editor/editor_payloads.h"

namespace fw::editor {

struct CaptureProfile {
  std::uint32_t logical_width = 0, logical_height = 0;  // 640..3840 × 360..2160
  double effective_backing_scale = 1;                   // S: pixels per CSS pixel, finite, 1..4
  std::uint32_t encoded_width = 0, encoded_height = 0;  // logical × S, integral, at most 7680
};

// {"logicalWidth", "logicalHeight", "effectiveBackingScale"}; other keys are ignored and the
// encoded size is computed. Answers the first failed check's text.
std::expected<CaptureProfile, std::string> parse_capture_profile(const json::Value& value);

// The profile of the label's stored payload; none without one, or when it does not parse.
std::optional<CaptureProfile> requested_capture_profile(const EditorPayloads& payloads, std::string_view label);
// The payload's "captureDisplayId" when it is an integer from 1 to 4294967295.
std::optional<std::uint32_t> editor_capture_display_id(const EditorPayloads& payloads, std::string_view label);
// Whether `value` is such an id.
bool is_native_display_id(const json::Value& value);

// One monitor as the web-view shell lists it: position and size in physical pixels.
struct MonitorRecord {
  std::string name;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  double scale_factor = 1;
};

// The monitor with the largest (retinaFit, fits, visible area, scale in thousandths) for a
// surface of logical size `width` × `height`; the later one wins ties. None for an empty list.
std::optional<MonitorRecord> choose_capture_monitor(const std::vector<MonitorRecord>& monitors, double width,
                                                    double height);

// The page zoom S ÷ D that lays the page out at its logical size on a display of scale D, or
// the range error.
std::expected<double, std::string> check_page_zoom_range(double s, double d);

// A real number in error texts: shortest round trip, no decimal point when integral ("1", "1.5",
// "0.3333333333333333").
std::string real_text(double value);

}  // namespace fw::editor
