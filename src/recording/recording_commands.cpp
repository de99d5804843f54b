#include "recording/recording_commands.h"

#include <fmt/format.h>

#include "recording/capture_plan.h"
#include "recording/recording_options.h"

namespace fw::recording {
namespace {

using fw::shell::Answer;
using fw::shell::Call;
using fw::shell::Reply;
using json::Value;

Answer h264_capture_plan_command(Call& call) {
  const auto plan = h264_capture_plan(call.args.get<std::uint32_t>("width"), call.args.get<std::uint32_t>("height"),
                                      call.args.get<std::uint32_t>("fps"));
  auto value = json::parse_ordered(plan_json(plan));
  if (!value) return fw::shell::answer_error(value.error());
  return Reply(std::move(*value));
}

Answer load_cursor_data_command(Call& call) {
  auto data = load_cursor_data(call.args.get<std::string>("path"));
  if (!data) return fw::shell::answer_error(std::move(data.error()));
  auto value = json::parse_ordered(cursor_data_json(*data));
  if (!value) return fw::shell::answer_error(value.error());
  return Reply(std::move(*value));
}

Answer load_key_data_command(Call& call) {
  auto events = load_key_data(call.args.get<std::string>("path"));
  if (!events) return fw::shell::answer_error(std::move(events.error()));
  auto value = json::parse_ordered(key_data_json(*events));
  if (!value) return fw::shell::answer_error(value.error());
  return Reply(std::move(*value));
}

// The router has read "options" by the time this runs; the start itself is not wired yet.
Answer start_recording_command(Call& call) {
  (void)call.args.get<RecordingOptions>("options");
  return fw::shell::answer_error(fmt::format("command {} is not available yet", call.name()));
}

}  // namespace

std::expected<void, std::string> register_commands(fw::shell::Router& router) {
  router.register_record<RecordingOptions>("RecordingOptions", [](const Value& v) { return RecordingOptions::read_json(v); });
  const std::pair<const char*, fw::shell::Handler> handlers[] = {
      {"h264_capture_plan", h264_capture_plan_command},
      {"load_cursor_data", load_cursor_data_command},
      {"load_key_data", load_key_data_command},
      {"start_recording", start_recording_command},
  };
  for (const auto& [name, handler] : handlers) {
    if (auto done = router.register_handler(name, handler); !done) return done;
  }
  return {};
}

}  // namespace fw::recording
