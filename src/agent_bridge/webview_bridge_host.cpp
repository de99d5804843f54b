/*
 * Carries out the bridge's host calls on the web-view App and connects the recorder, preview and
 * handoff code to it. Window questions and targeted events hop to the main thread and wait, so a
 * failure can come from the hop itself or from the window being gone. Broadcasts, listener checks
 * and tasks are passed straight to the App.
 */
#include "agent_bridge/webview_bridge_host.h"

#include "agent_bridge/agent_input_commands.h"
#include "agent_bridge/bridge_app.h"
#include "agent_bridge/handoff_commands.h"
#include "agent_bridge/handoff_sampling.h"
#include "agent_preview/agent_preview_window.h"
#include "agent_preview/preview_state.h"
#include "recording/neighbour_state.h"
#include "agent_bridge/recording_sources.h"
#include "framewell_screen_capture_access.h"
#include "webview/app.h"

namespace fw::agent_bridge {

// Construction has effects beyond this object: it publishes the App to the bridge and preview code
// and installs hooks. The handoff hook captures this, so the host must stay alive for as long as
// recording may call it.
WebviewBridgeHost::WebviewBridgeHost(webview::App& app, InteractiveSteps interactive)
    : app_(app),
      recording_([&app](const std::string& event, json::Value payload) { app.emit(event, std::move(payload)); }),
      interactive_(std::move(interactive)) {
  set_bridge_app(&app);
  agent_preview::set_agent_preview_app(&app);
  recording::set_clear_agent_preparing_hook([] { agent_preview::clear_agent_preparing(); });
  install_handoff_pointer_sampler();
  recording::set_cancel_handoff_hook([this] { cancel_waiting_handoff(*this); });
}

std::vector<std::string> WebviewBridgeHost::window_labels() {
  // A failed hop to the main thread yields an empty list, which callers cannot tell from having no
  // windows open.
  auto labels = app_.call_on_main([this] { return app_.labels(); });
  return labels ? std::move(*labels) : std::vector<std::string>();
}

std::expected<bool, std::string> WebviewBridgeHost::window_is_focused(const std::string& label) {
  // Two results are nested: the outer one says whether the main thread answered, the inner one
  // whether the window exists.
  auto focused = app_.call_on_main([this, label]() -> std::expected<bool, std::string> {
    const webview::Window* window = app_.window(label);
    if (window == nullptr) return std::unexpected("window " + label + " not found");
    return window->is_focused();
  });
  if (!focused) return std::unexpected(focused.error());
  return *focused;
}

std::expected<void, std::string> WebviewBridgeHost::emit_to(const std::string& label, const std::string& event,
                                                            json::Value payload) {
  // Delivered on the main thread, so that a window that has closed meanwhile is reported.
  webview::App* app = &app_;
  auto delivered = app_.call_on_main([app, label, event, payload = std::move(payload)] {
    return app->emit_to_now(label, event, payload);
  });
  if (!delivered) return std::unexpected(delivered.error());
  if (!*delivered) return std::unexpected("window " + label + " has closed");
  return {};
}

std::expected<void, std::string> WebviewBridgeHost::emit_to_all(const std::string& event, json::Value payload) {
  // The broadcast reports nothing back, so success here means only that it was handed to the App.
  app_.emit(event, std::move(payload));
  return {};
}

bool WebviewBridgeHost::window_listens(const std::string& label, const std::string& event) {
  return app_.listens(label, event);
}

void WebviewBridgeHost::spawn(std::function<void()> task) { app_.spawn(std::move(task)); }

void WebviewBridgeHost::spawn_at(std::chrono::steady_clock::time_point when, std::function<void()> task) {
  app_.spawn_at(when, std::move(task));
}

void WebviewBridgeHost::exit_app() { app_.exit(0); }

// Only the value 1 counts as permission; any other answer is a refusal.
bool WebviewBridgeHost::screen_recording_allowed() { return screen_capture_preflight() == 1; }

InputPorts WebviewBridgeHost::input_ports() { return native_input_ports(*this); }

std::expected<void, std::string> WebviewBridgeHost::install_default_menu() {
  // An unset step counts as done, so a host built without InteractiveSteps still succeeds here.
  return interactive_.install_default_menu ? interactive_.install_default_menu() : std::expected<void, std::string>{};
}

std::expected<void, std::string> WebviewBridgeHost::activate_regular() {
  return interactive_.activate_regular ? interactive_.activate_regular() : std::expected<void, std::string>{};
}

std::expected<json::Value, std::string> WebviewBridgeHost::recording_sources() { return list_recording_sources(); }

}  // namespace fw::agent_bridge
