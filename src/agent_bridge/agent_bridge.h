// Start-up of the agent bridge's watcher and its one interface command. Application setup registers
// the instance (instance_registration.h) and then starts the watcher here.
#pragma once

#include <filesystem>

#include "agent_bridge/bridge_host.h"
#include "shell/router.h"

namespace fw::agent_bridge {

// Starts the request watcher of `folder` (the instance folder, registered already); it lives until
// the process ends. A folder that cannot be watched prints "[agent-bridge] watch failed: <cause>".
// `host` must live until the process ends.
void start_agent_bridge_watcher(BridgeHost& host, const std::filesystem::path& folder);

// Registers `write_agent_response` {content}: writes the text unchanged as "response.json" and
// answers null, or rejects with the writer's error text.
void register_commands(fw::shell::Router& router);

}  // namespace fw::agent_bridge
