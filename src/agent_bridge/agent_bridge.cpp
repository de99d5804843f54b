/*
 * Starts the bridge's request watcher and puts two commands on the shell's router. One writes the
 * page's reply text to the response file, the other runs an agent preview action. A failure in
 * either command goes back as a rejection carrying the failure's own text.
 */
#include "agent_bridge/agent_bridge.h"

#include "agent_bridge/handoff_commands.h"
#include "agent_preview/agent_preview_window.h"
#include "agent_preview/preview_actions.h"

#include "agent_bridge/request_watcher.h"
#include "agent_bridge/response_writer.h"

namespace fw::agent_bridge {

std::unique_ptr<RequestWatcher> start_agent_bridge_watcher(BridgeHost& host, const std::filesystem::path& folder,
                                                           Reregister reregister) {
  auto watcher = RequestWatcher::start(host, folder, std::move(reregister));
  // An empty pointer is the only sign of failure here; the cause is not passed on.
  if (!watcher) return nullptr;
  return std::move(*watcher);
}

void register_commands(fw::shell::Router& router) {
  (void)router.register_handler("write_agent_response", [](fw::shell::Call& call) -> fw::shell::Answer {
    const auto& content = call.args.get<std::string>("content");
    if (auto written = write_agent_bridge_response(content); !written) {
      return fw::shell::answer_error(written.error());
    }
    return fw::shell::answer_null();
  });
  (void)router.register_handler("agent_preview_action", [](fw::shell::Call& call) -> fw::shell::Answer {
    // Looked up on every call instead of captured at registration, so a preview that is not
    // running gives an error, not a null dereference.
    webview::App* app = agent_preview::agent_preview_app();
    if (app == nullptr) return fw::shell::answer_error("the agent preview is not running");
    const auto request_id = call.args.get_optional<std::string>("requestId");
    auto answered = agent_preview::run_agent_preview_action(
        agent_preview::preview_action_services(*app, handoff_services()), call.window_label,
        call.args.get<std::string>("action"), request_id);
    if (!answered) return fw::shell::answer_error(answered.error());
    return fw::shell::Reply(std::move(*answered));
  });
}

}  // namespace fw::agent_bridge
