// The records that capture targets, selections and screenshots exchange with the interface, with
// their JSON readers (exact refusal texts) and writers. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/record_reader.h"

namespace fw::capture {

// A rectangle in points, absolute desktop coordinates, origin at the top left of the main display.
struct CaptureArea {
  double x = 0, y = 0, width = 0, height = 0;

  // An object with the four required numbers (other keys ignored) or an array of exactly four.
  static json::Read<CaptureArea> read_json(const json::Value& value);
  friend bool operator==(const CaptureArea&, const CaptureArea&) = default;
};
json::OrderedValue capture_area_json(const CaptureArea& area);  // {"x","y","width","height"}
std::string describe(const CaptureArea& area);                   // debug form for log lines

// The outcome of a selection overlay.
struct SelectionResult {
  std::string selection_type;
  std::optional<CaptureArea> area;
  std::optional<std::uint32_t> target_id;
  std::optional<bool> full_display;

  static json::Read<SelectionResult> read_json(const json::Value& value);
  friend bool operator==(const SelectionResult&, const SelectionResult&) = default;
};
// {"selection_type","area" (null when absent),"target_id" (null when absent),"full_display" (left out
// when absent)}.
json::OrderedValue selection_result_json(const SelectionResult& selection);
std::string describe(const SelectionResult& selection);

// A PNG image in a data URL with its size in pixels.
struct ScreenshotResult {
  std::string data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static json::Read<ScreenshotResult> read_json(const json::Value& value);
  friend bool operator==(const ScreenshotResult&, const ScreenshotResult&) = default;
};
json::OrderedValue screenshot_result_json(const ScreenshotResult& result);  // "data","width","height"

// One display or window offered for capture.
struct CaptureTarget {
  std::uint32_t id = 0;
  std::string title;
  double width = 0;
  double height = 0;
  bool is_window = false;
  std::optional<CaptureArea> bounds;
  std::int32_t owner_pid = 0;
  std::string app_name;

  friend bool operator==(const CaptureTarget&, const CaptureTarget&) = default;
};
// The eight keys in declared order, "bounds" null when absent, sizes as floats.
json::OrderedValue capture_target_json(const CaptureTarget& target);

}  // namespace fw::capture
