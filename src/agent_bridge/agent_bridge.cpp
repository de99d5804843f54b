#include "agent_bridge/agent_bridge.h"

#include "agent_bridge/request_watcher.h"
#include "agent_bridge/response_writer.h"

namespace fw::agent_bridge {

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
