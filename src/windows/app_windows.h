// src/windows: the hosts of the application's web-view windows and the window rules they share.
//
// The application's own windows (settings, file browser, agent, AI setup, welcome, fluid controls),
// the main window's level, placement near the main window and the onboarding commands.
// Commands run as tasks; every window operation is carried to the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/router.h"
#include "webview/app.h"

namespace fw {

// The table of one window as it is created.
struct AppWindowEntry {
  std::string_view label;
  std::string_view url;
  std::string_view title;
  double width, height;
  std::optional<double> min_width, min_height;
  bool resizable;
  bool focused;
  std::optional<webview::Rgba> background;  // with the dark theme; none keeps the shell defaults
  bool always_on_top;
  bool visible;
};

// The entry of `label`, or nothing for an unknown label.
const AppWindowEntry* app_window_entry(std::string_view label);
webview::WindowOptions app_window_options(const AppWindowEntry& entry);

// "background agent refuses to show <name> without a running isolated capture display".
std::string background_agent_refusal(std::string_view refusal_name);

// Dark appearance, show, then focus unless in background-agent mode. Main thread.
void show_app_window(webview::Window& window);
// Dark appearance, show, focus (also in background-agent mode). Main thread.
void show_and_focus_window(webview::Window& window);

// Centres `window` on the monitor that holds the main window's centre; silent on every failure.
// Main thread.
void place_window_near_main(webview::App& app, webview::Window& window);
// Posts the level change of "main" (3 above normal windows, -1 below) and returns at once. Any thread.
void set_main_window_level(webview::App& app, std::int64_t level);

// open_settings and open_file_browser as the commands do them; blocking, off the main thread.
shell::Answer open_settings_window(webview::App& app);
shell::Answer open_file_browser_window(webview::App& app);

// Registers the six window commands, the onboarding commands and relaunch_app.
void register_app_window_commands(shell::Router& router, webview::App& app);

}  // namespace fw
