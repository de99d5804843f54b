#include "editor_window_capture/recording_commands.h"

#include "editor/background_build.h"
#include "editor/bench_presentation.h"
#include "editor_window_capture/recording_stop.h"
#include "recording/neighbour_state.h"

namespace fw::editor_window_capture {

void install_recording_label_source() {
  recording::set_active_editor_recording_label_source([] { return process_recording_state().label(); });
}

std::expected<void, std::string> register_commands(shell::Router& router, editor::EditorSystem& system) {
  install_recording_label_source();
  auto stopped = router.register_handler("stop_editor_window_recording", [&system](shell::Call& call) -> shell::Answer {
    StopParts parts;
    parts.spawn_blocking = [runtime = call.runtime](std::function<void()> task) { runtime->spawn_blocking(std::move(task)); };
    parts.restore = [&system](const std::string& label) -> std::expected<void, std::string> {
      if (system.background.shell == nullptr)
        return std::unexpected(std::string("Failed to get NSWindow: no native window layer"));
      auto context = editor::presentation_context(system, *system.background.shell);
      auto applied = editor::apply_editor_bench_presentation(context, label, true);
      if (!applied) return std::unexpected(applied.error());
      return {};
    };
    auto answer = stop_editor_window_recording(parts, call.args.get<std::string>("windowLabel"));
    if (!answer) return std::unexpected(answer.error());
    return shell::Reply(std::move(*answer));
  });
  if (!stopped) return stopped;
  return router.register_handler("get_editor_window_recording_status", [](shell::Call&) -> shell::Answer {
    return shell::Reply(process_recording_state().status(std::chrono::steady_clock::now()));
  });
}

}  // namespace fw::editor_window_capture
