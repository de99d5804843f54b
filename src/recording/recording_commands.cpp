/*
 * Binds the recording functions to named router commands. Each handler reads its arguments, calls
 * the matching function and turns the result into a JSON reply or an error answer. The two
 * side-file loaders differ: their handler only queues the work, and the pool task answers through
 * the responder. register_commands ties all of this together and hands the same emit to the stop,
 * the start notification and the stream-stop handler.
 */
#include "recording/recording_commands.h"

#include <exception>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "recording/capture_plan.h"
#include "recording/neighbour_state.h"
#include "recording/recording_options.h"
#include "recording/recording_start.h"
#include "recording/stream_stop.h"

namespace fw::recording {
namespace {

using fw::shell::Answer;
using fw::shell::Call;
using fw::shell::Reply;
using json::Value;

Answer h264_capture_plan_command(Call& call) {
  const auto plan = h264_capture_plan(call.args.get<std::uint32_t>("width"), call.args.get<std::uint32_t>("height"),
                                      call.args.get<std::uint32_t>("fps"));
  // The plan comes as JSON text and is parsed again into an ordered value, which keeps the text's
  // key order in the reply.
  auto value = json::parse_ordered(plan_json(plan));
  if (!value) return fw::shell::answer_error(value.error());
  return Reply(std::move(*value));
}

Answer load_cursor_data_answer(const std::string& path) {
  auto data = load_cursor_data(path);
  if (!data) return fw::shell::answer_error(std::move(data.error()));
  auto value = json::parse_ordered(cursor_data_json(*data));
  if (!value) return fw::shell::answer_error(value.error());
  return Reply(std::move(*value));
}

Answer load_key_data_answer(const std::string& path) {
  auto events = load_key_data(path);
  if (!events) return fw::shell::answer_error(std::move(events.error()));
  auto value = json::parse_ordered(key_data_json(*events));
  if (!value) return fw::shell::answer_error(value.error());
  return Reply(std::move(*value));
}

// A side file of a long take is tens of megabytes: read and parsed on the blocking pool, so that no
// window waits for it; answers from there.
fw::shell::RespondingHandler on_blocking_pool(Answer (*answer)(const std::string& path)) {
  return [answer](Call call, fw::shell::Responder responder) {
    // Held by shared_ptr so that the responder lives until the pool task answers, after this
    // handler has returned.
    auto shared = std::make_shared<fw::shell::Responder>(std::move(responder));
    // The path is read here, in the capture, so a missing or wrong argument is refused before
    // anything is queued and the task needs no Call.
    call.runtime->spawn_blocking([answer, shared, path = call.args.get<std::string>("path")] {
      Answer reply;
      // An exception leaving the task would skip respond(), and the caller would get no answer.
      try {
        reply = answer(path);
      } catch (const std::exception& error) {
        reply = fw::shell::answer_error(fmt::format("reading {} failed: {}", path, error.what()));
      }
      shared->respond(std::move(reply));
    });
  };
}

// Async: runs on a task-pool thread and blocks it for the whole start.
Answer start_recording_command(Call& call) {
  auto started = start_recording(call.args.get<RecordingOptions>("options"));
  if (!started) return fw::shell::answer_error(std::move(started.error()));
  return Reply(Value(nullptr));
}

}  // namespace

Answer stop_recording_command(const EmitToAll& emit) {
  auto stopped = finalize_recording(std::nullopt, emit);
  if (!stopped) return fw::shell::answer_error(std::move(stopped.error()));
  return Reply(Value(std::move(*stopped)));
}

Answer notify_recording_started_command(const EmitToAll& emit) {
  OVERLAY_CURSOR_ACTIVE.exchange(false);  // the overlays' pointer tracking ends with the selection
  // Without an emitter the command still succeeds and sends nothing. When sending fails, the flag
  // above stays cleared.
  if (emit) {
    if (auto sent = emit("recording-started", json::OrderedValue::object()); !sent)
      return fw::shell::answer_error(fmt::format("Failed to emit recording-started event: {}", sent.error()));
  }
  return Reply(Value(nullptr));
}

namespace {

}  // namespace

std::expected<void, std::string> register_commands(fw::shell::Router& router, EmitToAll emit) {
  // The options argument of start_recording is read through this reader.
  router.register_record<RecordingOptions>("RecordingOptions", [](const Value& v) { return RecordingOptions::read_json(v); });
  const std::pair<const char*, fw::shell::Handler> handlers[] = {
      {"h264_capture_plan", h264_capture_plan_command},
      {"start_recording", start_recording_command},
      {"stop_recording", [emit](Call&) { return stop_recording_command(emit); }},
      {"notify_recording_started", [emit](Call&) { return notify_recording_started_command(emit); }},
  };
  for (const auto& [name, handler] : handlers) {
    // The first failure ends the registration; commands registered before it are not taken back,
    // and the stream-stop handler is not installed.
    if (auto done = router.register_handler(name, handler); !done) return done;
  }
  for (const auto& [name, answer] : {std::pair{"load_cursor_data", &load_cursor_data_answer},
                                     std::pair{"load_key_data", &load_key_data_answer}}) {
    if (auto done = router.register_responding_handler(name, on_blocking_pool(answer)); !done) return done;
  }
  register_stream_stop_handler(emit);
  return {};
}

}  // namespace fw::recording
