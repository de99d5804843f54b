// The router of the 48 native agent commands: exact name match, the screen-recording guard, the
// argument kinds and errors, then the command. Keeps no state; runs on task-pool threads.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "agent_bridge/bridge_host.h"
#include "common/json.h"

namespace fw::agent_bridge {

inline constexpr std::array<std::string_view, 48> kNativeAgentCommands = {
    "agent-key", "agent-ui-view", "agent-activity", "agent-ax-press", "agent-post-key", "agent-preparing",
    "agent-post-drag", "agent-post-text", "agent-post-click", "agent-click-probe", "agent-place-window",
    "agent-window-image", "agent-restore-scene", "agent-shadow-pointer", "agent-shadow-pointer-clear",
    "agent-user-input-request", "agent-user-input-status", "agent-user-input-cancel",
    "agent-promote-interactive", "agent-close-idle-instance", "agent-pointer-approval-request",
    "agent-pointer-approval-status", "agent-pointer-approval-cancel", "capture-widget-place",
    "editor-capture-presentation", "project-open", "project-close", "recording-start", "recording-stop",
    "recording-status", "recording-list-sources", "recording-start-telemetry", "recording-run-take",
    "recording-run-take-start", "recording-run-take-status", "recording-run-take-cancel",
    "recording-pointer-event", "recording-pointer-path", "recording-pointer-choreography-start",
    "recording-pointer-choreography-status", "recording-pointer-choreography-cancel",
    "external-action-choreography-preflight", "external-action-choreography-start",
    "external-action-choreography-status", "external-action-choreography-cancel",
    "virtual-capture-display-start", "virtual-capture-display-status", "virtual-capture-display-stop"};

inline constexpr std::string_view kScreenRecordingRefusal =
    "Screen recording permission is not granted. Open Framewell once and enable Screen & System Audio "
    "Recording in System Settings.";

// Byte-exact membership in kNativeAgentCommands.
bool is_native_agent_command(std::string_view command);

using RouteOutcome = std::expected<json::Value, std::string>;
// A command's outcome and what must follow once its reply was written (or failed to be written),
// such as the delayed exit of "agent-close-idle-instance".
struct NativeAnswer {
  RouteOutcome outcome;
  std::function<void()> after_reply;
};
using RouteDone = std::function<void(NativeAnswer)>;

// Routes one call; `done` runs exactly once, on this thread or on whichever thread the command
// completes. Never throws.
void route_native_agent_command(BridgeHost& host, std::string_view command, json::Value args, RouteDone done);

}  // namespace fw::agent_bridge
