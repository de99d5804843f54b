/*
 * Keeps the Dock callback and looks for a delegate from the main loop, trying again after a delay
 * until one answers or the retries run out. Delegate lookup, scheduling and logging go through a
 * replaceable environment, so the same code runs on GLib or on a test's own loop.
 */
#include "shell/dock_menu.h"

#include <glib.h>

#include <cstdio>

#include "config/app_identity.h"

namespace fw {
namespace {

constexpr std::int32_t kMaxRetries = 20;
constexpr std::uint32_t kRetryDelayMs = 50;

FramewellDockCallback g_callback = nullptr;
std::int32_t g_failures = 0;

DockInstallEnvironment default_environment() {
  DockInstallEnvironment env;
  env.delegate = [] { return std::optional<std::string>(std::string(config::kIdentifier)); };
  env.schedule = [](std::uint32_t delay_ms, std::function<void()> fn) {
    // GLib carries only a plain pointer, so the callable moves to the heap; the source owns it and
    // its destroy notifier deletes it after the single run.
    auto* held = new std::function<void()>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, delay_ms,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        held, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  };
  env.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  return env;
}

DockInstallEnvironment& environment() {
  static DockInstallEnvironment env = default_environment();
  return env;
}

void attempt() {
  DockInstallEnvironment& env = environment();
  const auto delegate = env.delegate();
  if (!delegate) {
    env.log("[framewell-dock-menu] NSApp.delegate still nil; retrying soon");
    // The old count is compared: failures 1 to 20 each queue a retry, and the 21st finds 20 < 20
    // false and stops.
    if (g_failures++ < kMaxRetries) env.schedule(kRetryDelayMs, attempt);
    return;
  }
  env.log("[framewell-dock-menu] installed on " + *delegate);
}

}  // namespace

void set_dock_install_environment(DockInstallEnvironment env) {
  environment() = std::move(env);
  g_failures = 0;
}
std::int32_t dock_install_failures() { return g_failures; }
FramewellDockCallback dock_menu_callback() { return g_callback; }

}  // namespace fw

extern "C" void framewell_install_dock_menu(FramewellDockCallback callback) {
  fw::g_callback = callback;
  fw::environment().schedule(0, fw::attempt);
}
