// The application's BridgeHost over the web-view shell: window questions go to the main thread and
// wait for its answer; events go through App::emit_to; tasks to the App's task pool; the guard asks
// the native screen-capture preflight. `app` must outlive the host.
#pragma once

#include "agent_bridge/bridge_host.h"
#include "agent_bridge/session_recording_neighbours.h"

namespace webview {
class App;
}

namespace fw::agent_bridge {

// The application's own steps of the promotion to an interactive instance (start-up owns them).
struct InteractiveSteps {
  std::function<std::expected<void, std::string>()> install_default_menu;
  std::function<std::expected<void, std::string>()> activate_regular;
};

class WebviewBridgeHost final : public BridgeHost {
 public:
  explicit WebviewBridgeHost(webview::App& app, InteractiveSteps interactive = {});

  std::vector<std::string> window_labels() override;
  std::expected<bool, std::string> window_is_focused(const std::string& label) override;
  std::expected<void, std::string> emit_to(const std::string& label, const std::string& event,
                                           json::Value payload) override;
  bool window_listens(const std::string& label, const std::string& event) override;
  void spawn(std::function<void()> task) override;
  void spawn_at(std::chrono::steady_clock::time_point when, std::function<void()> task) override;
  void exit_app() override;
  bool screen_recording_allowed() override;
  std::expected<void, std::string> emit_to_all(const std::string& event, json::Value payload) override;
  std::expected<json::Value, std::string> recording_sources() override;
  RecordingNeighbours& recording() override { return recording_; }
  InputPorts input_ports() override;  // native_input_ports
  std::expected<void, std::string> install_default_menu() override;
  std::expected<void, std::string> activate_regular() override;

 private:
  webview::App& app_;
  SessionRecordingNeighbours recording_;
  InteractiveSteps interactive_;
};

}  // namespace fw::agent_bridge
