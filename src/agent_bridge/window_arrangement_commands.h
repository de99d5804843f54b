// "agent-place-window", "agent-restore-scene" and "capture-widget-place": the agent arranges its own
// and other applications' windows before a take and puts every moved window back afterwards. Own
// windows are worked through the web-view shell on the main thread, other windows through the
// external action driver's placement. Each runs on a bridge task.
#pragma once

#include <string_view>

#include "agent_bridge/bridge_host.h"
#include "agent_bridge/native_router.h"

namespace fw::agent_bridge {

bool is_window_arrangement_command(std::string_view command);
void run_window_arrangement_command(BridgeHost& host, std::string_view command, const json::Value& args,
                                    RouteDone done);

inline constexpr const char* kRetinaNote = "The window is on a Retina display and is filmable at 2x.";
inline constexpr const char* kOneXNote =
    "The window is on a 1x display. A take refuses that unless allowNonRetinaCapture is explicitly set, because "
    "the footage is soft in a way no export repairs.";
inline constexpr const char* kUnreadNote =
    "The window could not be re-read after placement; run view to confirm where it landed.";

// The reply of a placement from the placed window's entry (null when it was not found again).
json::Value placement_reply(json::Value placed);

}  // namespace fw::agent_bridge
