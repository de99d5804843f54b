// The agent preview's bridge commands: "agent-preparing" (what the agent gets ready), "agent-activity"
// (the subject and timed beats of the agent recording) and the pointer-approval commands, which ask
// the user through the preview for the real mouse. Their arguments were checked by the router. Each
// runs on a bridge task.
#pragma once

#include <string_view>

#include "agent_bridge/bridge_host.h"
#include "agent_bridge/native_router.h"

namespace fw::agent_bridge {

bool is_agent_preview_command(std::string_view command);
RouteOutcome run_agent_preview_command(BridgeHost& host, std::string_view command, const json::Value& args);

}  // namespace fw::agent_bridge
