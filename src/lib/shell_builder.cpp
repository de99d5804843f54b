/*
 * Moves what was registered on the builder into an Application, whose run drives a GLib main loop
 * and ends the process with status 0 once that loop quits.
 */
#include "lib/shell_builder.h"

#include <cstdlib>

#include <glib.h>

#include "common/panic.h"

namespace fw {

std::expected<Application, std::string> ShellBuilder::build(GeneratedContext context) {
  // The moves consume the builder, so it serves for one build; just the default-menu flag is
  // copied.
  Application app;
  app.context_ = std::move(context);
  app.invoke_key_ = std::move(invoke_key_);
  app.setup_ = std::move(setup_);
  app.default_menu_ = default_menu_;
  app.plugins_ = std::move(plugins_);
  app.invoke_handler_ = std::move(invoke_handler_);
  return app;
}

void Application::run() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_idle_add_once(
      [](gpointer data) {
        auto* app = static_cast<Application*>(data);
        if (!app->setup_) return;
        auto ready = guard("application setup", [app] { return app->setup_(*app); });
        if (!ready) panic("application setup failed: " + ready.error());
      },
      this);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  std::exit(0);
}

}  // namespace fw
