#include "lib/run_app.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "common/panic.h"
#include "lib/background_mode.h"
#include "config/app_context.h"
#include "lib/app_shell.h"
#include "lib/test_rig_door.h"
#include "library/library_folders.h"
#include "webview/invoke.h"
#include "lib/large_stack_thread.h"
#include "lib/native_stdio_log.h"
#include "lib/panic_log_hook.h"
#include "lib/test_rig.h"

namespace fw {
namespace {

constexpr std::size_t kContextThreadStackBytes = 8'388'608;

std::optional<std::string_view> background_agent_variable() {
  const char* value = std::getenv(kBackgroundAgentVariable);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Application setup; main thread, from the event loop. `background_agent` is setup's own copy of the
// mode decision. Creates "main" (hidden, as configured) and shows it outside background-agent mode.
std::expected<void, std::string> app_setup(AppShell& shell, bool background_agent) {
  auto main_window = shell.app->create_window(main_window_options(shell.context));
  if (!main_window) return std::unexpected("failed to create window main: " + main_window.error());
  if (!background_agent) (*main_window)->show();
  webview::App& app = *shell.app;
  library::allow_library_roots_in_asset_scope(
      [&app](const std::filesystem::path& folder) { return allow_asset_access_for_parent(app, folder); });
  open_test_rig_door(*shell.app);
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

}  // namespace

void run_app() {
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
  const int status = app_shell.app->run([&app_shell, background_agent] {
    if (auto setup = app_setup(app_shell, background_agent); !setup) {
      panic("application setup failed: " + setup.error());
    }
  });
  std::exit(status);
}

}  // namespace fw
