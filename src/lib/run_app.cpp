#include "lib/run_app.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/panic.h"
#include "lib/background_mode.h"
#include "lib/generated_context.h"
#include "lib/invoke_key.h"
#include "lib/large_stack_thread.h"
#include "lib/native_stdio_log.h"
#include "lib/panic_log_hook.h"
#include "lib/shell_builder.h"
#include "lib/test_rig.h"

namespace fw {
namespace {

constexpr std::size_t kContextThreadStackBytes = 8'388'608;

// The interface plugins, in the order the shell initialises them.
constexpr std::array<std::string_view, 6> kPluginOrder = {
    "clipboard-manager", "opener", "dialog", "fs", "global-shortcut", "liquid-glass",
};

std::optional<std::string_view> background_agent_variable() {
  const char* value = std::getenv(kBackgroundAgentVariable);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Application setup; main thread, from the event loop. `background_agent` is setup's own copy of the
// mode decision.
std::expected<void, std::string> app_setup(Application& app, bool background_agent) {
  test_rig_after_setup();
  return {};
}

// Routes the application commands that pages invoke. No command is registered yet.
std::expected<std::string, std::string> dispatch_app_command(std::string_view name,
                                                             std::string_view arguments) {
  return std::unexpected(std::string("command ") + std::string(name) + " not found");
}

// Builds the context on its own thread with an 8 MiB stack and waits for it. A context that fails
// ends the process with status 101.
GeneratedContext build_context_off_main_thread() {
  std::optional<GeneratedContext> context;
  auto outcome = run_on_joined_thread("gen-app-context", kContextThreadStackBytes, [&context] {
    test_rig_before_context();
    context = generate_app_context();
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

  auto invoke_key = generate_invoke_key();
  if (!invoke_key) panic("failed to create the invoke key: " + invoke_key.error());
  ShellBuilder builder(std::move(*invoke_key));
  builder.set_setup_hook([background_agent](Application& app) { return app_setup(app, background_agent); });
  if (!background_agent) builder.enable_default_menu();
  for (auto plugin : kPluginOrder) builder.add_plugin(std::string(plugin));
  builder.set_invoke_handler(dispatch_app_command);

  GeneratedContext context = build_context_off_main_thread();

  auto app = builder.build(std::move(context));
  if (!app) panic("failed to build the application: " + app.error());
  app->run();
}

}  // namespace fw
