/*
 * Binds the recording and screenshot functions to four router commands and supplies the callbacks
 * they work through. The start, screenshot and stop handlers build a fresh parts record per call
 * around the shared editor system, so their checks read the state of that moment, and they pass a
 * failure text on as the command's error. The recorder runs on the blocking pool while the start
 * handler waits for its result; the stop is handed access to the same pool.
 */
#include "editor_window_capture/recording_commands.h"

#include <future>
#include <thread>

#include "capture/agent_sources.h"
#include "editor/background_build.h"
#include "editor/bench_presentation.h"
#include "editor_window_capture/editor_screenshot.h"
#include "editor_window_capture/recording_start.h"
#include "editor_window_capture/recording_stop.h"
#include "framewell_screen_capture_access.h"
#include "recording/neighbour_state.h"
#include "recording/session_state.h"

namespace fw::editor_window_capture {

void install_recording_label_source() {
  // The callback keeps no label of its own but asks the slot on each query, so it need not be
  // installed again when a recording begins or ends.
  recording::set_active_editor_recording_label_source([] { return process_recording_state().label(); });
}

namespace {

constexpr std::string_view kNoNativeLayer = "no native window layer";

// Serves three callers: the start's preparation, its restore after a failed recorder, and the
// stop's restore step.
std::expected<void, std::string> bench_presentation(editor::EditorSystem& system, const std::string& label) {
  if (system.background.shell == nullptr) return std::unexpected("Failed to get NSWindow: " + std::string(kNoNativeLayer));
  auto context = editor::presentation_context(system, *system.background.shell);
  auto applied = editor::apply_editor_bench_presentation(context, label, true);
  if (!applied) return std::unexpected(applied.error());
  return {};
}

// The callbacks refer to `system` and to the raw `runtime` pointer, so both must outlive the
// returned record; the start handler uses it up within one call.
StartParts start_parts(editor::EditorSystem& system, shell::Runtime* runtime) {
  StartParts parts;
  parts.shell = system.background.shell;
  parts.no_shell_text = "could not resolve NSWindow: " + std::string(kNoNativeLayer);
  parts.payloads = &system.registries.payloads;
  parts.window_open = [&system](std::string_view label) { return system.shell.is_web_view_open(label); };
  parts.permission_granted = [] { return screen_capture_preflight() == 1; };
  parts.screen_recording_active = [] { return recording::recording_lock().held(); };
  parts.shareable_windows = [] { return capture::list_shareable_windows(); };
  parts.bench_presentation = [&system](const std::string& label) { return bench_presentation(system, label); };
  // Sleeps on the calling thread, so a start must run where blocking is allowed.
  parts.settle = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
  // Blocks the caller until the pool task has stored a result. Request and promise are captured by
  // value, so the task does not depend on this frame's variables.
  parts.recorder = [runtime](const RecorderRequest& request)
      -> std::expected<EditorWindowRecordingStatus, std::string> {
    auto outcome = std::make_shared<std::promise<std::expected<EditorWindowRecordingStatus, std::string>>>();
    auto answer = outcome->get_future();
    runtime->spawn_blocking([outcome, request] {
      try {
        // With no parts given, the recorder works on the process-wide slot, the native capture
        // source and the system clock.
        outcome->set_value(run_recorder(request));
      } catch (const std::exception& e) {
        // An exception is stored as a failure text, because the waiting side needs a value on this
        // path too.
        outcome->set_value(std::unexpected(std::string("editor capture startup task failed: ") + e.what()));
      }
    });
    try {
      return answer.get();
    } catch (const std::future_error& e) {  // the pool dropped the task unrun
      return std::unexpected(std::string("editor capture startup task failed: ") + e.what());
    }
  };
  return parts;
}

}  // namespace

std::expected<void, std::string> register_commands(shell::Router& router, editor::EditorSystem& system) {
  install_recording_label_source();
  // Registered ahead of the start handler, which reads its "options" argument as this record.
  router.register_record<EditorWindowRecordingOptions>(
      "EditorWindowRecordingOptions", [](const json::Value& v) { return recording_options_reader().read(v); });
  auto started = router.register_handler("start_editor_window_recording", [&system](shell::Call& call) -> shell::Answer {
    auto answer = start_editor_window_recording(start_parts(system, call.runtime), call.args.get<std::string>("windowLabel"),
                                                call.args.get<EditorWindowRecordingOptions>("options"));
    if (!answer) return std::unexpected(answer.error());
    return shell::Reply(std::move(*answer));
  });
  // The first refused registration ends the sequence and is answered as it is; nothing here takes
  // back the commands registered before it.
  if (!started) return started;
  auto shot = router.register_handler("capture_editor_screenshot", [&system](shell::Call& call) -> shell::Answer {
    ScreenshotParts parts;
    parts.shell = system.background.shell;
    parts.no_shell_text = std::string(kNoNativeLayer);
    parts.window_open = [&system](std::string_view label) { return system.shell.is_web_view_open(label); };
    parts.window_labels = [&system] { return system.shell.web_view_labels(); };
    // The label may be absent for a screenshot, whereas start and stop ask for one.
    auto answer = capture_editor_screenshot(parts, call.args.get_optional<std::string>("windowLabel"),
                                            call.args.get<std::string>("outputPath"));
    if (!answer) return std::unexpected(answer.error());
    return shell::Reply(json::Value(*answer));
  });
  if (!shot) return shot;
  auto stopped = router.register_handler("stop_editor_window_recording", [&system](shell::Call& call) -> shell::Answer {
    StopParts parts;
    // Copies the runtime pointer out of `call`, so the callback does not hold a reference to the
    // call itself.
    parts.spawn_blocking = [runtime = call.runtime](std::function<void()> task) { runtime->spawn_blocking(std::move(task)); };
    parts.restore = [&system](const std::string& label) { return bench_presentation(system, label); };
    auto answer = stop_editor_window_recording(parts, call.args.get<std::string>("windowLabel"));
    if (!answer) return std::unexpected(answer.error());
    return shell::Reply(std::move(*answer));
  });
  if (!stopped) return stopped;
  return router.register_handler("get_editor_window_recording_status", [](shell::Call&) -> shell::Answer {
    // Passes the current instant in, so the elapsed time is worked out per query; this needs
    // neither the editor system nor the pool.
    return shell::Reply(process_recording_state().status(std::chrono::steady_clock::now()));
  });
}

}  // namespace fw::editor_window_capture
