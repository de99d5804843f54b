#include "agent_bridge/agent_bridge.h"

#include <cstdio>

#include <fmt/format.h>

#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/instance_registration.h"
#include "agent_bridge/request_watcher.h"
#include "agent_bridge/response_writer.h"

namespace fw::agent_bridge {

void start_agent_bridge(BridgeHost& host, const AgentBridgeStart& start) {
  auto registered = register_agent_bridge_instance(
      InstanceFacts{start.version, start.executable, start.background_agent});
  if (!registered) {
    std::fputs(fmt::format("[agent-bridge] failed to register app instance: {}\n", registered.error()).c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  auto folder = agent_bridge_instance_dir();
  if (!folder) return;
  start_agent_bridge_watcher(host, *folder);
}

void start_agent_bridge_watcher(BridgeHost& host, const std::filesystem::path& folder) {
  auto watcher = RequestWatcher::start(host, folder);
  if (watcher) (void)watcher->release();  // never joined: lives until the process ends
}

void register_commands(fw::shell::Router& router) {
  (void)router.register_handler("write_agent_response", [](fw::shell::Call& call) -> fw::shell::Answer {
    const auto& content = call.args.get<std::string>("content");
    if (auto written = write_agent_bridge_response(content); !written) {
      return fw::shell::answer_error(written.error());
    }
    return fw::shell::answer_null();
  });
}

}  // namespace fw::agent_bridge
