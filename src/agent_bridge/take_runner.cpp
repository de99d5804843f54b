/*
 * Runs one driven take as a coroutine: checks, pointer placement, recording start, lead-in, steps,
 * tail, stop, and then the editor and the reply. Failures before the recording starts return at
 * once, as there is nothing to undo. After the start, a failure is kept in a variable instead, so
 * the stop, the tray reset and the resuming of paused processes run on each path. Waits go through
 * the pacer's timers, and the ports live in the coroutine's frame, where the lambdas refer to
 * them.
 */
#include "agent_bridge/take_runner.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "agent_bridge/agent_recording_target.h"
#include "agent_bridge/bridge_host.h"
#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/editor_arrival.h"
#include "agent_bridge/recording_neighbours.h"
#include "driven_take/take_args.h"
#include "lib/background_mode.h"

namespace fw::agent_bridge {
namespace {

namespace dt = fw::driven_take;
using Outcome = std::expected<void, std::string>;

// Guards installed_machine, which is replaced by set_take_machine and copied out by take_machine.
std::mutex machine_mutex;
TakeMachine installed_machine;

TakeMachine take_machine() {
  std::lock_guard lock(machine_mutex);
  return installed_machine;
}

// Clamps to 0 when the clock has not advanced, because the result is unsigned and a negative
// difference would wrap to a huge number. Fractions are cut off: 1.9 ms gives 1.
std::uint64_t ms_between(PaceClock::time_point from, PaceClock::time_point to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// A missing member becomes null, so the reply keeps the same keys whatever the status contains.
json::Value status_member(const json::Value& status, const char* key) {
  if (!status.is_object()) return nullptr;
  const auto it = status.find(key);
  return it == status.end() ? json::Value(nullptr) : *it;
}

// The ports are taken by value: the coroutine outlives the call that started it, and the timer and
// clock lambdas hold references into its own copy.
PacedCommand run_take(TakePorts ports, json::Value args, RouteDone done) {
  RecordingNeighbours& n = *ports.recording;
  const dt::TakeTimer timer = [&ports](std::uint64_t ms, std::function<void()> task) {
    ports.pacer.run_at(ports.pacer.now() + std::chrono::milliseconds(ms), std::move(task));
  };
  const dt::TakeSliceSleep no_sleep;  // every wait is a timer
  // A wait of 0 ms still notices a cancel request, so a take cancelled before it began ends here.
  if (auto check = co_await dt::take_wait(0, timer, no_sleep); !check) co_return std::unexpected(check.error());
  // Comes before the arguments are parsed, so missing screen access is reported even when the
  // arguments are bad too.
  if (!ports.screen_recording_allowed()) co_return std::unexpected(std::string(kScreenRecordingRefusal));

  dt::PreflightPorts preflight = ports.preflight;
  preflight.timer = timer;
  auto checked = co_await dt::check_take(args, preflight);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  dt::TakePlan& plan = *checked;
  const std::unique_ptr<dt::TakeInputSink> input = ports.input_sink();
  dt::TakeInputSink& sink = *input;
  // Done before the recording starts, so the jump to the first position is not part of the
  // recording.
  if (auto moved = dt::preposition_take_pointer(plan.args.steps, sink); !moved) co_return std::unexpected(moved.error());

  const std::uint64_t lead_in = plan.args.lead_in_ms.value_or(dt::kDefaultLeadInMs);
  const std::uint64_t tail = plan.args.tail_ms.value_or(dt::kDefaultTailMs);
  // With the default 700 ms lead-in and 900 ms tail this is 1600 ms plus the estimate for the
  // steps.
  const std::uint64_t estimated = lead_in + dt::estimate_steps_ms(plan.args.steps) + tail;
  const bool suppress = plan.args.suppress_notifications.value_or(true);
  const bool quiet = plan.args.quiet_machine.value_or(true);
  const bool open_editor = plan.args.open_editor.value_or(true);

  // One list serves both the label and the target, so the two cannot disagree if a display is
  // plugged in between.
  const auto displays = n.displays();
  const std::string label = recording_source_label(plan.args.recording_fields, displays,
                                                    [&n](const fw::capture::DisplayInfo& d) { return n.display_name(d); });
  auto options =
      resolve_agent_recording_target(plan.args.recording_fields, displays, [&n] { return n.shareable_windows(); });
  if (!options) co_return std::unexpected(std::move(options.error()));
  // The last early return before the stop. Once this succeeds, errors go into played, so that
  // finalize_recording is reached.
  if (auto started = n.start_recording(std::move(*options)); !started) co_return std::unexpected(std::move(started.error()));

  n.set_tray_recording_status(label, true);
  n.refresh_tray();
  n.open_agent_preview_window();
  if (ports.emit_to_all)
    ports.emit_to_all("recording-started", json::Value{{"instanceId", ports.instance_id}, {"source", "agent-driven-take"}});

  std::optional<dt::TakeQuietGuard> guard;
  guard.emplace(dt::quiet_system_for_take(suppress, quiet, ports.killall, ports.quiet_timing));
  // Zero point of the step times and of elapsedMs. It lies before the lead-in, so with 700 ms of
  // lead-in the first step starts at 700.
  const PaceClock::time_point t0 = ports.pacer.now();

  Outcome played = co_await dt::take_wait(lead_in, timer, no_sleep);
  dt::TakeSteps steps = std::vector<dt::TakeStepResult>{};
  if (played) {
    dt::TakeClock clock;
    clock.elapsed_ms = [&ports, t0] { return ms_between(t0, ports.pacer.now()); };
    clock.timer = timer;
    steps = co_await dt::play_take_steps(plan.args.steps, plan.keyboard_target, sink, clock);
    if (!steps) played = std::unexpected(steps.error());
  }
  if (played) played = co_await dt::take_wait(tail, timer, no_sleep);

  // Read while the recording still runs; the click and cursor counts in the reply come from this
  // copy.
  const json::Value status = n.recording_status();
  auto file_path = n.finalize_recording(std::nullopt);
  // Whether the stop worked or not, nothing records any more: the tray and the preview say so.
  n.clear_tray_recording_status();
  n.hide_idle_agent_preview();
  n.refresh_tray();
  dt::resume_system_after_take(*guard);
  // A failed stop wins over a failed step, because without a file there is no path to name in the
  // message below.
  if (!file_path) co_return std::unexpected(std::move(file_path.error()));
  const std::uint64_t elapsed = ms_between(t0, ports.pacer.now());
  if (!played) co_return std::unexpected(fmt::format("{} Recording stopped and saved at {}", played.error(), *file_path));

  json::Value editor_window = nullptr, editor_note = nullptr;
  if (open_editor) {
    if (ports.background_agent()) {
      editor_note = std::string(kBackgroundEditorNote);
    } else {
      const std::filesystem::path video(*file_path);
      // Two levels up: /lib/Take.framewell/recording/recording.mp4 gives /lib/Take.framewell.
      const std::filesystem::path bundle = video.parent_path().parent_path();
      // A path with too few levels opens no editor and leaves both the window and the note null.
      if (video.has_parent_path() && video.parent_path().has_parent_path()) {
        if (auto opened = n.open_recording_editor(bundle)) {
          editor_window = *opened;
          expect_editor(*opened);
        } else {
          editor_note = opened.error();
        }
      }
    }
  }

  json::Value step_list = json::Value::array();
  for (const auto& step : *steps) step_list.push_back(step.to_json());
  // stepCount must stay ahead of steps: the entries are evaluated in order, and the size has to be
  // read before the list is moved away.
  co_return json::Value{
      {"filePath", *file_path},
      {"editorWindow", std::move(editor_window)},
      {"editorNote", std::move(editor_note)},
      {"stepCount", step_list.size()},
      {"steps", std::move(step_list)},
      {"estimatedMs", estimated},
      {"elapsedMs", elapsed},
      {"leadInMs", lead_in},
      {"tailMs", tail},
      {"notificationsSuppressed", suppress},
      {"clickEvents", status_member(status, "clickEvents")},
      {"cursorSamples", status_member(status, "cursorSamples")},
      {"clickCaptureAvailable", status_member(status, "clickCaptureAvailable")},
      {"clickCaptureStatus", status_member(status, "clickCaptureStatus")},
      {"clickCaptureWarning", plan.click_capture_warning ? json::Value(*plan.click_capture_warning) : json::Value(nullptr)},
  };
}

}  // namespace

void set_take_machine(TakeMachine machine) {
  std::lock_guard lock(machine_mutex);
  installed_machine = std::move(machine);
}

TakePorts native_take_ports(BridgeHost& host) {
  TakePorts ports;
  ports.recording = &host.recording();
  ports.emit_to_all = [&host](const std::string& event, json::Value payload) {
    (void)host.emit_to_all(event, std::move(payload));
  };
  ports.screen_recording_allowed = [&host] { return host.screen_recording_allowed(); };
  ports.background_agent = [] { return BACKGROUND_AGENT_MODE.load(); };
  ports.instance_id = agent_instance_id();
  ports.pacer.now = [] { return PaceClock::now(); };
  ports.pacer.run_at = [&host](PaceClock::time_point at, std::function<void()> task) {
    host.spawn_at(at, std::move(task));
  };
  ports.preflight = dt::PreflightPorts::native();
  // A copy taken now, so a machine installed later affects later takes and not this one.
  const TakeMachine machine = take_machine();
  ports.input_sink = [buttons = machine.buttons] { return std::make_unique<dt::XTestTakeSink>(buttons); };
  // Without an installed runner the pause and resume requests do nothing, instead of calling an
  // empty function, which would throw.
  ports.killall = machine.killall ? machine.killall : [](const std::vector<std::string>&) {};
  return ports;
}

void recording_run_take(TakePorts ports, json::Value args, std::function<void(RouteOutcome)> done) {
  run_take(std::move(ports), std::move(args), [done = std::move(done)](NativeAnswer answer) { done(std::move(answer.outcome)); });
}

}  // namespace fw::agent_bridge
