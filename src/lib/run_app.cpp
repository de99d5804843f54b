#include "lib/run_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/heap_release.h"
#include "common/panic.h"
#include "lib/background_mode.h"
#include "config/app_context.h"
#include "lib/app_shell.h"
#include "test_rig/test_rig_door.h"
#include "lib/app_setup.h"
#include "lib/shell_setup_steps.h"
#include "lib/stdio_tee.h"
#include "lib/relaunch.h"
#include "lib/termination.h"
#include "recording/session_state.h"
#include "diagnostics/native_log.h"
#include "export_helpers.h"
#include "webview/invoke.h"
#include "webview/web_view_snapshot.h"
#include "common/large_stack_thread.h"
#include "lib/native_stdio_log.h"
#include "lib/panic_log_hook.h"
#include "lib/quit_sequence.h"
#include "test_rig/test_rig.h"

namespace fw {
namespace {

constexpr std::size_t kContextThreadStackBytes = 8'388'608;
// A stop's waits: the video writer 10 s, each WAV writer 5 s, each extra area 2 × 10 s, plus the
// audio alignment and the documents.
constexpr std::chrono::seconds kRecordingStopLimit{60};

std::optional<std::string_view> background_agent_variable() {
  const char* value = std::getenv(kBackgroundAgentVariable);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Application setup; main thread, from the event loop. `background_agent` is setup's own copy of the
// mode decision. Creates "main" (hidden, as configured), runs the setup steps, opens the test-rig
// door, then hands the files given at launch to the pages.
std::expected<void, std::string> app_setup(AppShell& shell, bool background_agent,
                                           const std::vector<std::string>& arguments) {
  auto main_window = shell.app->create_window(main_window_options(shell.context));
  if (!main_window) return std::unexpected("failed to create window main: " + main_window.error());
  // The render snapshot's web-view path (the native layer links no GTK or WebKit).
  webview_set_snapshot_hook(&webview::start_x11_window_snapshot, nullptr);
  auto steps = make_shell_setup_steps(*shell.app, *shell.editors);
  if (auto setup = run_app_setup(*steps, background_agent); !setup) return setup;
  if (auto close_door = open_test_rig_door(*shell.app)) add_quit_step("the test-rig door", std::move(close_door));
  const std::vector<std::string> launch(arguments.empty() ? arguments.begin() : arguments.begin() + 1,
                                        arguments.end());
  deliver_launch_files(*shell.app, launch);
  test_rig_after_setup();
  return {};
}

// Builds the context on its own thread with an 8 MiB stack and waits for it. A context that fails
// ends the process with status 101.
config::ApplicationContext build_context_off_main_thread() {
  std::optional<config::ApplicationContext> context;
  auto outcome = run_on_joined_thread("gen-app-context", kContextThreadStackBytes, [&context] {
    test_rig_before_context();
    auto built = config::generate_app_context();
    if (!built) throw std::runtime_error(built.error());
    context = std::move(*built);
  });
  if (!outcome) panic("unable to create thread with 8MiB stack: " + outcome.error());
  if (*outcome == JoinedThreadOutcome::Failed || !context) {
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    std::exit(101);
  }
  return std::move(*context);
}

// Waits for a recording stop that is finalising a take, within its own bounded waits and the
// writing of its documents.
void finish_recording_stops() {
  if (recording::finishing_stops() == 0) return;
  std::fputs("⏳ Waiting for the recording stop to finish before quitting...\n", stdout);
  std::fflush(stdout);
  if (!recording::wait_for_finishing_stops(kRecordingStopLimit))
    std::fputs("⚠️ The recording stop did not finish in time; quitting\n", stderr);
}

}  // namespace

void run_app() {
  bound_heap_retention();
  install_panic_log_hook();
  prepare_native_stdio_log();

  const auto arguments = process_arguments();
  const bool background_agent =
      decide_background_agent_mode(arguments, background_agent_variable());
  BACKGROUND_AGENT_MODE.exchange(background_agent);

  auto invoke_key = webview::generate_invoke_key();
  if (!invoke_key) panic("failed to create the invoke key: " + invoke_key.error());

  // The shell's builder registrations: setup hook (below, with the mode captured by value), the
  // default menu only outside background-agent mode (GTK windows carry no menu bar; nothing to do),
  // the interface plugins in their order (app_shell.cpp), and the command router as the handler of application commands.
  config::ApplicationContext context = build_context_off_main_thread();

  auto shell = build_app_shell(std::move(context), std::move(*invoke_key));
  if (!shell) panic("failed to build the application: " + shell.error());
  AppShell& app_shell = **shell;
  const int status = app_shell.app->run([&app_shell, background_agent, &arguments] {
    if (auto setup = app_setup(app_shell, background_agent, arguments); !setup) {
      panic("application setup failed: " + setup.error());
    }
  });
  // Every exit path ends here (quit, signal, exit request, relaunch). A recording stop under way
  // writes its documents first (its own waits are bounded); then the threads that use process-wide
  // objects end (bounded), held buttons are released and the paused processes resumed, and the last
  // lines reach the log.
  finish_recording_stops();
  const bool threads_ended = stop_application_threads(*app_shell.app);
  (void)run_exit_cleanup();
  finish_stdio_tees();
  if (relaunch_requested()) {
    const std::string cause = relaunch_process(arguments);
    write_native_log_line("error", std::nullopt, "Failed to relaunch: " + cause);
    std::fprintf(stderr, "Failed to relaunch: %s\n", cause.c_str());
    std::exit(1);
  }
  // A thread that is still running may reach process-wide objects: exit must then not destroy them.
  if (!threads_ended) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  std::exit(status);
}

}  // namespace fw
