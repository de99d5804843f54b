/*
 * Converts the selection, screenshot and target records to JSON, and reads the first two back.
 * Each reader is a static table built on first use and shared by later calls, while the writers
 * assign keys in the order in which they must appear in the output.
 */
#include "capture/capture_types.h"

#include <fmt/format.h>

namespace fw::capture {
namespace {

// The order of these calls is part of the input format, since a JSON array is read by position:
// ["area",null,null] fills selection_type, area and target_id. Only the defaulted full_display may
// be missing from the end of an array; two elements are refused.
const json::RecordReader<SelectionResult>& selection_reader() {
  using S = SelectionResult;
  static const auto reader = json::RecordReader<S>("SelectionResult", json::UnknownKeys::Ignore)
                                 .required("selection_type", &S::selection_type)
                                 .optional("area", &S::area)
                                 .optional("target_id", &S::target_id)
                                 .defaulted("full_display", &S::full_display);
  return reader;
}

const json::RecordReader<ScreenshotResult>& screenshot_reader() {
  using R = ScreenshotResult;
  static const auto reader = json::RecordReader<R>("ScreenshotResult", json::UnknownKeys::Ignore)
                                 .required("data", &R::data)
                                 .required("width", &R::width)
                                 .required("height", &R::height);
  return reader;
}

// Keeps sizes floating-point in the output, so a width of 1920 is written as 1920.0.
json::OrderedValue number(double value) { return json::OrderedValue(value); }

}  // namespace

json::Read<SelectionResult> SelectionResult::read_json(const json::Value& value) {
  return selection_reader().read(value);
}

json::OrderedValue selection_result_json(const SelectionResult& selection) {
  json::OrderedValue out = json::OrderedValue::object();
  out["selection_type"] = selection.selection_type;
  // The explicit OrderedValue(nullptr) gives both arms of the conditional one type.
  out["area"] = selection.area ? capture_area_json(*selection.area) : json::OrderedValue(nullptr);
  out["target_id"] = selection.target_id ? json::OrderedValue(*selection.target_id) : json::OrderedValue(nullptr);
  // Tests presence, not truth: a stored false is still written.
  if (selection.full_display) out["full_display"] = *selection.full_display;
  return out;
}

// Doubled braces print as single ones. With type "screen", no area, target 7 and full_display
// true, the text is SelectionResult { selection_type: "screen", area: None, target_id: Some(7),
// full_display: Some(true) }.
std::string describe(const SelectionResult& selection) {
  return fmt::format("SelectionResult {{ selection_type: \"{}\", area: {}, target_id: {}, full_display: {} }}",
                     selection.selection_type, selection.area ? "Some(" + describe(*selection.area) + ")" : "None",
                     selection.target_id ? fmt::format("Some({})", *selection.target_id) : "None",
                     selection.full_display ? fmt::format("Some({})", *selection.full_display) : "None");
}

json::Read<ScreenshotResult> ScreenshotResult::read_json(const json::Value& value) {
  return screenshot_reader().read(value);
}

json::OrderedValue screenshot_result_json(const ScreenshotResult& result) {
  json::OrderedValue out = json::OrderedValue::object();
  out["data"] = result.data;
  out["width"] = result.width;
  out["height"] = result.height;
  return out;
}

json::OrderedValue capture_target_json(const CaptureTarget& target) {
  json::OrderedValue out = json::OrderedValue::object();
  out["id"] = target.id;
  out["title"] = target.title;
  out["width"] = number(target.width);
  out["height"] = number(target.height);
  out["is_window"] = target.is_window;
  // Targets from get_capture_targets carry no bounds and give null here; those from the window
  // passes give an object.
  out["bounds"] = target.bounds ? capture_area_json(*target.bounds) : json::OrderedValue(nullptr);
  out["owner_pid"] = target.owner_pid;
  out["app_name"] = target.app_name;
  return out;
}

}  // namespace fw::capture
