// The Dock stand-in: the installation protocol of the Dock menu (its callback, the attempts on the
// main loop, 50 ms apart, at most 21, until a delegate provider answers) and its log lines. X11
// has no Dock: the provider answers the application's identifier at once, and the callback is kept
// for a desktop that offers one. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

extern "C" {
// 1: "Show Main Widget" chosen; 2: the icon clicked with no visible window.
typedef void (*FramewellDockCallback)(int32_t code);
void framewell_install_dock_menu(FramewellDockCallback callback);
}

namespace fw {

struct DockInstallEnvironment {
  // The delegate's name; none while there is none yet.
  std::function<std::optional<std::string>()> delegate;
  // Runs `fn` on the main loop after `delay_ms` (0: after the current work).
  std::function<void(std::uint32_t delay_ms, std::function<void()> fn)> schedule;
  std::function<void(const std::string& line)> log;
};

// Replaces the environment framewell_install_dock_menu uses (tests); resets the failure count.
void set_dock_install_environment(DockInstallEnvironment environment);
// Attempts that found no delegate so far.
std::int32_t dock_install_failures();
// The installed callback (null before installation).
FramewellDockCallback dock_menu_callback();

}  // namespace fw
