// The three "agent-user-input-*" commands over the running application's hand-off services.
#pragma once

#include <string_view>

#include "agent_bridge/bridge_host.h"
#include "agent_bridge/native_router.h"
#include "external_action_driver/human_handoff.h"

namespace fw::agent_bridge {

bool is_handoff_command(std::string_view command);
RouteOutcome run_handoff_command(BridgeHost& host, std::string_view command, const json::Value& args);

// The hand-off's services in this process: the live window list, the recording slot, the job
// registries and the agent preview.
external_action::HandoffServices handoff_services(BridgeHost& host);
// The same where no bridge host is at hand: the preview's existence is asked of the shell.
external_action::HandoffServices handoff_services();

// The recording stop's share: cancels the waiting step, ignoring the result.
void cancel_waiting_handoff(BridgeHost& host);

}  // namespace fw::agent_bridge
