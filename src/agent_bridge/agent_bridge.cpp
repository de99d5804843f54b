#include "agent_bridge/agent_bridge.h"

#include "agent_bridge/request_watcher.h"
#include "agent_bridge/response_writer.h"

namespace fw::agent_bridge {

std::unique_ptr<RequestWatcher> start_agent_bridge_watcher(BridgeHost& host, const std::filesystem::path& folder,
                                                           Reregister reregister) {
  auto watcher = RequestWatcher::start(host, folder, std::move(reregister));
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
}

}  // namespace fw::agent_bridge
