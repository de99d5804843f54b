// The records that capture targets, selections and screenshots exchange with the interface, with
// their JSON readers (exact refusal texts) and writers. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/capture_area.h"
#include "common/record_reader.h"

namespace fw::capture {

using fw::CaptureArea;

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
