// The recording session's interface commands: `h264_capture_plan`, `load_cursor_data`,
// `load_key_data` (synchronous, main thread) and `start_recording` (asynchronous; reads its
// RecordingOptions through the router's record reader). Call once at start-up, before pages run.
#pragma once

#include <expected>
#include <string>

#include "common/json.h"
#include "recording/cursor_key_readers.h"
#include "shell/router.h"

namespace fw::recording {

std::expected<void, std::string> register_commands(fw::shell::Router& router);

}  // namespace fw::recording
