// What "recording-start" makes of its arguments: the reading error's text, the tray label and the
// checked RecordingOptions of a window, area or display target. Keeps no state; the window lookup
// blocks on the capture front end, so callers run on a task-pool thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture_types.h"
#include "capture/displays.h"
#include "common/json.h"
#include "recording/recording_options.h"

namespace fw::agent_bridge {

using fw::recording::AgentRecordingStartArgs;
using fw::recording::RecordingOptions;

// The record, or "invalid recording_start arguments: <reader's cause>".
std::expected<AgentRecordingStartArgs, std::string> read_recording_start_args(const json::Value& args);

using DisplayName = std::function<std::string(const fw::capture::DisplayInfo&)>;
// "Window capture", "Area capture", else the requested (or default) display's name, or "Display <n>"
// (1-based) for an index outside the list. Never fails.
std::string recording_source_label(const AgentRecordingStartArgs& args,
                                   const std::vector<fw::capture::DisplayInfo>& displays,
                                   const DisplayName& display_name = {});

using ListWindows = std::function<std::expected<std::vector<fw::capture::CaptureTarget>, std::string>()>;
// The checks in their fixed order, then the options: camera size 200, one source area ("Full Display
// <n>", "Agent capture area" or the window's "<app> — <title>"). Windows are listed only for a
// targetId, through `list_windows` (default: the shareable windows).
std::expected<RecordingOptions, std::string> resolve_agent_recording_target(
    AgentRecordingStartArgs args, const std::vector<fw::capture::DisplayInfo>& displays,
    const ListWindows& list_windows = {});

}  // namespace fw::agent_bridge
