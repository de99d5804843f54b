/*
 * Opens the application's secondary windows and answers the commands for them and for onboarding.
 * A command handler first applies the background-agent rules, then carries its window work to the
 * main thread through on_main and waits; flatten merges a failed wait with the work's own error.
 * Windows are built from the kWindows table, and an open one is shown again instead of duplicated,
 * except the fluid controls, which are closed and recreated. Welcome and AI setup also lower the
 * main window's level, which has to be raised again later. The waiting functions must therefore
 * run off the main thread.
 */
#include "windows/app_windows.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "capture/virtual_display_state.h"
#include "diagnostics/native_log.h"
#include "lib/background_mode.h"
#include "windows/window_properties.h"
#include "shell/onboarding_state.h"
#include "shell/window_placement.h"

namespace fw {
namespace {

using shell::Answer;
using shell::Call;

constexpr webview::Rgba kGrey{26, 26, 26, 255};
constexpr webview::Rgba kBlack{11, 11, 11, 255};

// Values follow the field order of AppWindowEntry; the booleans are resizable and focused before
// the background, always_on_top and visible after it. Windows with `visible` false stay hidden
// until they have been themed and, where needed, placed. "fluid-controls" appears as soon as it is
// created, since no code here shows it.
const std::array<AppWindowEntry, 6> kWindows = {{
    {"settings", "index.html?window=settings", "Settings", 440, 680, {}, {}, false, false, kGrey, false, false},
    {"file-browser", "index.html?window=file-browser", "Framewell", 820, 640, 480, 400, true, false, kGrey, false,
     false},
    {"ai-agent", "index.html?window=ai-agent", "Agent — Framewell", 560, 640, 380, 320, true, false, kBlack, false,
     false},
    {"ai-setup", "index.html?window=ai-setup", "AI Agents — Framewell", 480, 720, {}, {}, false, true, kBlack, false,
     false},
    {"welcome", "index.html?window=welcome", "Welcome to Framewell", 480, 600, {}, {}, false, true, kBlack, false,
     false},
    {"fluid-controls", "fluid-controls.html", "Fluid Controls", 400, 700, {}, {}, true, true, std::nullopt, true,
     true},
}};

bool virtual_capture_display_running() { return capture::virtual_capture_display_running(); }

// Passes outside background-agent mode, and inside it while the virtual capture display runs.
// Otherwise the error names the window by `refusal_name`, not by its label.
std::expected<void, std::string> refuse_hidden_window_in_background_agent(std::string_view refusal_name) {
  if (!BACKGROUND_AGENT_MODE.load()) return {};
  if (virtual_capture_display_running()) return {};
  return std::unexpected(background_agent_refusal(refusal_name));
}

// Runs `fn` on the main thread and waits; a time-out becomes the error text.
template <class F>
auto on_main(webview::App& app, F fn) {
  return app.call_on_main(std::move(fn));
}

std::expected<webview::Window*, std::string> create(webview::App& app, std::string_view label) {
  // `label` has to be in kWindows, because the entry found is dereferenced directly.
  return app.create_window(app_window_options(*app_window_entry(label)));
}

// The outer error means that the wait on the main thread failed; the inner Answer is what the work
// itself returned. Callers get either one as a plain Answer.
Answer flatten(std::expected<Answer, std::string> waited) {
  if (!waited) return std::unexpected(waited.error());
  return std::move(*waited);
}

// open_settings, open_file_browser, open_ai_agent_window.
Answer open_placed_window(webview::App& app, std::string_view label, std::string_view refusal_name,
                          std::string_view failure_prefix) {
  if (auto refused = refuse_hidden_window_in_background_agent(refusal_name); !refused) {
    return std::unexpected(refused.error());
  }
  // The views are captured by value and point at string literals in the callers, so they stay
  // valid however late the work runs.
  return flatten(on_main(app, [&app, label, failure_prefix]() -> Answer {
    if (webview::Window* existing = app.window(label)) {
      if (label == "ai-agent") existing->unminimize();
      show_app_window(*existing);
      return shell::answer_null();
    }
    auto created = create(app, label);
    if (!created) return std::unexpected(std::string(failure_prefix) + created.error());
    // The window is still hidden here; placing it after the show would let it appear in one spot
    // and jump to another.
    place_window_near_main(app, **created);
    show_app_window(**created);
    return shell::answer_null();
  }));
}

Answer open_welcome_window(webview::App& app) {
  // Answers success without a window, unlike open_placed_window, which reports a refusal as an
  // error.
  if (BACKGROUND_AGENT_MODE.load()) return shell::answer_null();
  return flatten(on_main(app, [&app]() -> Answer {
    if (webview::Window* existing = app.window("welcome")) {
      existing->focus();
      return shell::answer_null();
    }
    // Puts "main" below normal windows so that it does not cover the welcome window. A successful
    // opening leaves it there; set_onboarding_complete raises it to 3.
    set_main_window_level(app, -1);
    auto created = create(app, "welcome");
    if (!created) {
      set_main_window_level(app, 3);  // "main" must not stay below every window
      return std::unexpected("Failed to create welcome window: " + created.error());
    }
    show_and_focus_window(**created);
    (*created)->focus();
    return shell::answer_null();
  }));
}

Answer open_ai_setup_window(webview::App& app, bool automatic) {
  auto onboarding = shell::onboarding_state_path();
  if (!onboarding) return std::unexpected(onboarding.error());
  const auto marker = shell::ai_setup_marker_path(*onboarding);
  std::error_code ec;
  // The mode and the marker stop automatic openings only; a request by the user goes on. An error
  // while looking for the marker counts as no marker, so the window opens.
  if (automatic && (BACKGROUND_AGENT_MODE.load() || std::filesystem::exists(marker, ec))) return shell::answer_null();
  auto opened = flatten(on_main(app, [&app]() -> Answer {
    if (webview::Window* existing = app.window("ai-setup")) {
      existing->unminimize();
      existing->show();
      existing->focus();
      return shell::Reply(json::Value(false));  // shown again: no marker
    }
    auto created = create(app, "ai-setup");
    if (!created) return std::unexpected("Could not open AI setup: " + created.error());
    set_main_window_level(app, -1);
    (*created)->add_event_handler([&app](webview::WindowEvent event) {
      // "main" is raised again when this window goes, unless the welcome window is still open and
      // needs it below. The handler holds `app` by reference, so the application must outlive the
      // window.
      if (event == webview::WindowEvent::Destroyed && app.window("welcome") == nullptr) set_main_window_level(app, 3);
    });
    show_and_focus_window(**created);
    (*created)->focus();
    return shell::Reply(json::Value(true));
  }));
  if (!opened) return opened;
  // True means that the window was newly created. The marker is then written even after a manual
  // opening, so a later automatic one does nothing. A failed write is ignored and just lets the
  // automatic opening happen again.
  if (const auto* created = std::get_if<json::Value>(&*opened); created && created->is_boolean() && created->get<bool>()) {
    (void)shell::write_ai_setup_marker(marker);
  }
  return shell::answer_null();
}

Answer open_fluid_controls(webview::App& app) {
  // Reports whether a window was open, so that the pause below is spent only after an actual
  // close.
  auto closed = on_main(app, [&app] {
    webview::Window* existing = app.window("fluid-controls");
    if (existing) existing->close();
    return existing != nullptr;
  });
  if (closed && *closed) {
    // The pause is on the calling thread, which leaves the main thread free to carry out the
    // close.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A page that refuses to close must not leave two windows with one label.
    (void)on_main(app, [&app] {
      if (webview::Window* still = app.window("fluid-controls")) still->destroy();
    });
  }
  // By now the label should be free again, so a fresh window can be created under it.
  return flatten(on_main(app, [&app]() -> Answer {
    auto created = create(app, "fluid-controls");
    if (!created) return std::unexpected("Failed to create controls window: " + created.error());
    std::fputs("✅ Fluid controls window created successfully\n", stdout);
    std::fflush(stdout);
    return shell::answer_null();
  }));
}

std::vector<shell::MonitorRect> monitors_of(GtkWidget* widget) {
  std::vector<shell::MonitorRect> monitors;
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!display) return monitors;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle r{};
    gdk_monitor_get_geometry(monitor, &r);
    // Each monitor is scaled by its own factor: a logical 1280x720 at x 1920 with factor 2 becomes
    // 2560x1440 at x 3840.
    const int s = gdk_monitor_get_scale_factor(monitor);
    // GDK reports logical geometry; the record is in physical pixels.
    monitors.push_back({r.x * s, r.y * s, static_cast<std::uint32_t>(r.width * s),
                        static_cast<std::uint32_t>(r.height * s), static_cast<double>(s)});
  }
  return monitors;
}

void register_async(shell::Router& router, std::string_view name, std::function<Answer(Call&)> handler) {
  // A failed registration is logged and not returned, so the commands after it are still
  // registered.
  if (auto r = router.register_handler(name, std::move(handler)); !r) {
    write_log_line(kCoreLogSource, "error", std::nullopt, r.error());
  }
}

}  // namespace

// The pointer leads into the static table, so callers may keep it and must not free it.
const AppWindowEntry* app_window_entry(std::string_view label) {
  for (const auto& entry : kWindows)
    if (entry.label == label) return &entry;
  return nullptr;
}

webview::WindowOptions app_window_options(const AppWindowEntry& entry) {
  webview::WindowOptions o;
  o.label = entry.label;
  o.url = entry.url;
  o.title = entry.title;
  o.width = entry.width;
  o.height = entry.height;
  o.min_width = entry.min_width;
  o.min_height = entry.min_height;
  o.resizable = entry.resizable;
  o.focus = entry.focused;
  o.visible = entry.visible;
  o.always_on_top = entry.always_on_top;
  // Decorations, dark theme and colour go together: an entry without a background, such as
  // "fluid-controls", keeps the WindowOptions defaults for all three.
  if (entry.background) {
    o.decorations = true;
    o.theme = webview::Theme::Dark;
    o.background_color = entry.background;
  }
  return o;
}

std::string background_agent_refusal(std::string_view refusal_name) {
  return fmt::format("background agent refuses to show {} without a running isolated capture display", refusal_name);
}

void show_app_window(webview::Window& window) {
  // Set before the show, so that the window does not first appear in another theme.
  window.set_theme(webview::Theme::Dark);
  window.show();
  if (!BACKGROUND_AGENT_MODE.load()) window.focus();
}

void show_and_focus_window(webview::Window& window) {
  window.set_theme(webview::Theme::Dark);
  window.show();
  window.focus();
}

void place_window_near_main(webview::App& app, webview::Window& window) {
  webview::Window* main = app.window("main");
  if (main == nullptr) return;
  // Position and size are multiplied by the main window's scale to match the physical pixels of
  // monitors_of: 800x600 at (100, 50) with scale 2 becomes 1600x1200 at (200, 100).
  const double ms = main->scale_factor();
  const auto mp = main->outer_position();
  const auto msz = main->outer_size();
  const shell::WindowFrame frame{mp.x * ms, mp.y * ms, msz.width * ms, msz.height * ms, ms};
  // The new window may have a different scale from the main one, so its size is converted with its
  // own factor.
  const double ns = window.scale_factor();
  const auto size = window.outer_size();
  const auto at = shell::place_near_main(frame, monitors_of(window.widget()), size.width * ns, size.height * ns, ns);
  if (at) window.set_position({at->x, at->y});
}

void set_main_window_level(webview::App& app, std::int64_t level) {
  // "main" is looked up when the posted task runs, not now, so a window that is gone by then is
  // simply skipped.
  app.post([&app, level] {
    if (webview::Window* main = app.window("main")) (void)set_window_level(main->widget(), level);
  });
}

Answer open_settings_window(webview::App& app) {
  return open_placed_window(app, "settings", "Settings", "Failed to create settings window: ");
}

Answer open_file_browser_window(webview::App& app) {
  // The refusal speaks of "Recent Captures" although the window's title is "Framewell".
  return open_placed_window(app, "file-browser", "Recent Captures", "Failed to create file browser window: ");
}

void register_app_window_commands(shell::Router& router, webview::App& app) {
  // The handlers keep this pointer, so the application must outlive the router's use of them.
  webview::App* a = &app;
  register_async(router, "open_settings", [a](Call&) { return open_settings_window(*a); });
  register_async(router, "open_file_browser", [a](Call&) { return open_file_browser_window(*a); });
  register_async(router, "open_ai_agent_window", [a](Call&) {
    return open_placed_window(*a, "ai-agent", "Agent", "Could not open the agent window: ");
  });
  register_async(router, "open_welcome_window", [a](Call&) { return open_welcome_window(*a); });
  register_async(router, "open_ai_setup_window", [a](Call& call) {
    // A call without "automatic" counts as a user's request, which ignores the marker.
    return open_ai_setup_window(*a, call.args.get_optional<bool>("automatic").value_or(false));
  });
  register_async(router, "open_fluid_controls", [a](Call&) { return open_fluid_controls(*a); });

  register_async(router, "get_onboarding_complete", [](Call&) -> Answer {
    auto path = shell::onboarding_state_path();
    if (!path) return std::unexpected(path.error());
    return shell::Reply(json::Value(shell::read_onboarding_complete(*path)));
  });
  register_async(router, "set_onboarding_complete", [a](Call&) -> Answer {
    auto path = shell::onboarding_state_path();
    if (!path) return std::unexpected(path.error());
    if (auto written = shell::write_onboarding_complete(*path, shell::unix_seconds_now()); !written) {
      return std::unexpected(written.error());
    }
    // Reached only once the state is written; after a failed write the caller gets the error and
    // the level stays as it was.
    set_main_window_level(*a, 3);
    return shell::answer_null();
  });
}

}  // namespace fw
