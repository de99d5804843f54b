// The recording session's interface commands: `h264_capture_plan` (synchronous, main thread),
// `load_cursor_data`, `load_key_data` (synchronous; their reading is handed to the blocking pool,
// which answers) and `start_recording`, `stop_recording`,
// `notify_recording_started` (asynchronous; the start reads its RecordingOptions through the router's
// record reader). Call once at start-up, before pages run.
#pragma once

#include <expected>
#include <string>

#include "common/json.h"
#include "recording/cursor_key_readers.h"
#include "recording/recording_stop.h"
#include "shell/router.h"

namespace fw::recording {

// `emit` sends "recording-started", "camera-recording-degraded" and "recording-stopped" to every
// window. Also registers the capture streams' stop handler (stream_stop.h).
std::expected<void, std::string> register_commands(fw::shell::Router& router, EmitToAll emit = {});

// Bodies of `stop_recording` (the video path as a JSON string) and `notify_recording_started`.
fw::shell::Answer stop_recording_command(const EmitToAll& emit);
fw::shell::Answer notify_recording_started_command(const EmitToAll& emit);

}  // namespace fw::recording
