/*
 * Keeps the tray in step with the application in two halves: the state is copied on the calling
 * thread, then apply adds the window lookup and changes the item on the main thread. Clicks and
 * menu choices come back through one table of actions, and stopping a recording from there ends in
 * another refresh. The item pointer is the only state kept here; while it is null, a refresh does
 * nothing.
 */
#include "lib/tray.h"

#include <atomic>
#include <memory>

#include "agent_preview/agent_preview_window.h"
#include "capture/displays.h"
#include "lib/background_mode.h"
#include "lib/shell_setup_steps.h"
#include "shell/status_notifier_item.h"
#include "recording/recording_stop.h"
#include "recording/session_state.h"
#include "shell/tray_inputs.h"
#include "shell/tray_menu.h"

namespace fw {
namespace {

// Set once on the main thread by create_tray; never destroyed (the item lives with the process).
std::atomic<StatusNotifierItem*> g_item{nullptr};

// Every piece of state but the window lookups, copied one lock at a time.
shell::TraySnapshot snapshot_off_main() {
  shell::TraySnapshot state;
  // Without a status `recording` stays empty, which apply takes as "not recording" for tooltip and
  // icon.
  if (auto status = recording::tray_recording_status()) {
    state.recording = shell::TrayRecordingSnapshot{status->label, status->subject, status->beat, status->agent_holds_mouse};
  }
  state.capturing_names = shell::capturing_editor_names();
  state.background_agent_mode = BACKGROUND_AGENT_MODE.load();
  state.preference = shell::tray_capture_target_preference();
  for (const auto& display : capture::list_displays()) state.display_names.push_back(capture::display_friendly_name(display));
  return state;
}

// Main thread.
void apply(webview::App& app, StatusNotifierItem& item, shell::TraySnapshot state) {
  state.agent_preview_exists = app.window(agent_preview::kAgentPreviewLabel) != nullptr;
  item.set_menu(shell::build_tray_menu(state));
  item.set_tooltip(shell::tray_tooltip(state.recording.has_value(), state.capturing_names));
  // When no icon is answered, the item keeps the one it has.
  if (auto icon = shell::tray_icon_for(state.recording.has_value(), !state.capturing_names.empty())) item.set_icon(*icon);
}

shell::TrayActions actions(webview::App& app) {
  // The lambdas hold `app` by reference and are kept beyond this call, so it must outlive the
  // tray's handlers.
  shell::TrayActions a;
  a.exit_app = [&app] { exit_app(app); };
  a.show_main_window = [&app] { show_main_window(app); };
  a.hide_main_window = [&app] {
    // Looked up at the time of the action, since the window may not exist then.
    if (webview::Window* main = app.window("main")) main->hide();
  };
  a.show_agent_preview = [] { agent_preview::bring_agent_preview_to_front(); };
  a.stop_recording_async = [&app] {
    app.spawn([&app] {
      (void)recording::poll_stop_recording([&app](std::string_view event, const json::OrderedValue& payload)
                                               -> std::expected<void, std::string> {
        // The payload changes JSON type by being written as text and parsed again; if that fails,
        // the event still goes out, with null as its value.
        auto value = json::parse(json::write(payload));
        app.emit(std::string(event), value ? std::move(*value) : json::Value(nullptr));
        return {};
      });
      // Runs whatever the stop answered, so the menu is rebuilt after a failed stop too.
      refresh_tray(app);
    });
  };
  a.refresh_tray = [&app] { refresh_tray(app); };
  return a;
}

}  // namespace

std::expected<void, std::string> create_tray(webview::App& app) {
  // A second call answers success and leaves the existing item in place.
  if (g_item.load()) return {};
  StatusNotifierItem::Handlers handlers;
  handlers.activate = [&app] {
    shell::TrayClickState state;
    state.agent_preview_exists = app.window(agent_preview::kAgentPreviewLabel) != nullptr;
    state.agent_preview_minimized = shell::agent_preview_minimized();
    state.background_agent_mode = BACKGROUND_AGENT_MODE.load();
    webview::Window* main = app.window("main");
    state.main_exists = main != nullptr;
    state.main_visible = main && main->is_visible();
    shell::handle_tray_icon_click(shell::TrayButton::Left, true, state, actions(app));
  };
  handlers.menu_event = [&app](std::string_view id) { shell::handle_tray_menu_event(id, actions(app)); };
  auto item = StatusNotifierItem::create("main-tray", "Framewell", std::move(handlers));
  if (!item) return std::unexpected(item.error());
  // Ownership is given up here on purpose: other threads may load the raw pointer at any time, so
  // the item must never be freed.
  StatusNotifierItem* raw = item->release();
  // Already on the main thread, so the first content is applied directly. The pointer is published
  // only afterwards, and a refresh from another thread cannot reach an item that is still without
  // its menu.
  apply(app, *raw, snapshot_off_main());
  g_item.store(raw);
  shell::set_tray_refresher([&app] { refresh_tray(app); });
  return {};
}

void refresh_tray(webview::App& app) {
  StatusNotifierItem* item = g_item.load();
  if (!item) return;
  // Shared so that the snapshot lives as long as the closure, even if that outlasts this call; the
  // closure moves it out and so can use it only once.
  auto state = std::make_shared<shell::TraySnapshot>(snapshot_off_main());
  (void)app.call_on_main([&app, item, state] { apply(app, *item, std::move(*state)); });
}

}  // namespace fw
