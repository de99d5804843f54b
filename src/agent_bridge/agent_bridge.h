// Start-up of the agent bridge and its one interface command. Owner of the bridge's process-wide
// pieces: the registration, the watcher thread (never joined) and the reply writer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "agent_bridge/bridge_host.h"
#include "shell/router.h"

namespace fw::agent_bridge {

struct AgentBridgeStart {
  std::string version;                    // the application's version ("0.3.1")
  std::optional<std::string> executable;  // the running executable; none is written as null
  bool background_agent = false;          // the background-agent mode at registration
};

// Registers "instance.json" and starts the request watcher. A failed registration prints
// "[agent-bridge] failed to register app instance: <cause>" and starts nothing; the application runs
// on without a bridge. Main thread, once, at the end of application setup. `host` must live until
// the process ends.
void start_agent_bridge(BridgeHost& host, const AgentBridgeStart& start);

// Starts the request watcher of `folder` (the instance folder, registered already); it lives until
// the process ends. A folder that cannot be watched prints "[agent-bridge] watch failed: <cause>".
// `host` must live until the process ends.
void start_agent_bridge_watcher(BridgeHost& host, const std::filesystem::path& folder);

// Registers `write_agent_response` {content}: writes the text unchanged as "response.json" and
// answers null, or rejects with the writer's error text.
void register_commands(fw::shell::Router& router);

}  // namespace fw::agent_bridge
