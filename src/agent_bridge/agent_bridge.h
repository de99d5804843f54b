// Start-up of the agent bridge's watcher and its one interface command. Application setup registers
// the instance (instance_registration.h) and then starts the watcher here.
#pragma once

#include <filesystem>
#include <memory>

#include "agent_bridge/bridge_host.h"
#include "agent_bridge/request_watcher.h"
#include "shell/router.h"

namespace fw::agent_bridge {

// Starts the request watcher of `folder` (the instance folder, registered already); `reregister`
// writes "instance.json" again when the folder or the file is deleted under the running process.
// Destroying the answer stops and joins the watcher (the quit sequence). A folder that cannot be
// watched prints "[agent-bridge] watch failed: <cause>" and answers nothing. `host` must outlive the
// watcher and every native request task.
std::unique_ptr<RequestWatcher> start_agent_bridge_watcher(BridgeHost& host, const std::filesystem::path& folder,
                                                           Reregister reregister);

// Registers `write_agent_response` {content}: writes the text unchanged as "response.json" and
// answers null, or rejects with the writer's error text.
void register_commands(fw::shell::Router& router);

}  // namespace fw::agent_bridge
