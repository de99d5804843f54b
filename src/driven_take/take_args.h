// The argument object of "recording-run-take" and "recording-run-take-start": the take's own keys
// and the recording-start keys in one flat object, and the take's planned length. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/record_reader.h"
#include "recording/recording_options.h"

namespace fw::driven_take {

// One step of a take, as an object or as an array of exactly its eleven fields in this order.
struct DrivenTakeStep {
  std::string action;
  std::optional<double> x, y, to_x, to_y;
  std::optional<std::uint64_t> duration_ms, dwell_ms;
  std::optional<std::string> key, text;
  std::optional<std::int32_t> scroll_y;
  std::optional<std::string> label;

  static json::Read<DrivenTakeStep> read_json(const json::Value& value);
  friend bool operator==(const DrivenTakeStep&, const DrivenTakeStep&) = default;
};

// Every optional field is kept as given; the runner applies the defaults below.
struct AgentRecordingRunTakeArgs {
  recording::AgentRecordingStartArgs recording_fields;
  std::vector<DrivenTakeStep> steps;
  std::optional<std::uint32_t> input_target_id;
  std::optional<std::uint64_t> lead_in_ms, tail_ms;
  std::optional<bool> suppress_notifications, quiet_machine, open_editor, allow_non_retina_capture;

  friend bool operator==(const AgentRecordingRunTakeArgs&, const AgentRecordingRunTakeArgs&) = default;
};

inline constexpr std::uint64_t kDefaultLeadInMs = 700;
inline constexpr std::uint64_t kDefaultTailMs = 900;
inline constexpr std::uint64_t kDefaultDwellMs = 350;

// Error: "invalid recording_run_take arguments: " and the reader's text of the first fault.
std::expected<AgentRecordingRunTakeArgs, std::string> parse_run_take_args(const json::Value& args);

// The summed planned length of the steps (motion, presses, ticks, typing and dwell); an estimate.
std::uint64_t estimate_steps_ms(const std::vector<DrivenTakeStep>& steps);

}  // namespace fw::driven_take
