// The agent bridge's recording commands: "recording-start", "recording-stop", "recording-status" and
// "recording-start-telemetry", with their events "recording-started" and "recording-stopped" to
// every window. Each blocks its task-pool thread until the recording session has answered; a
// refusal leaves no bundle, tray status, event or held lock behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "agent_bridge/bridge_host.h"
#include "agent_bridge/native_router.h"
#include "common/json.h"

namespace fw::agent_bridge {

RouteOutcome recording_start_command(BridgeHost& host, const json::Value& args);
RouteOutcome recording_stop_command(BridgeHost& host, const json::Value& args);
RouteOutcome recording_status_command(BridgeHost& host);
RouteOutcome recording_start_telemetry_command(BridgeHost& host, const json::Value& args);

// The 14-key answer of "recording-stop" from the finished video's path, the bundle folder, the
// parsed "recording/metadata.json" (none when unreadable) and the editor's outcome.
json::Value stop_record_json(const std::string& file_path, const std::filesystem::path& project_dir,
                             const std::optional<json::Value>& metadata, const json::Value& editor_window,
                             const json::Value& editor_error);

// Whether the metadata carries the authored-only input attestation of a telemetry take.
bool telemetry_attestation_holds(const json::Value& metadata);

}  // namespace fw::agent_bridge
