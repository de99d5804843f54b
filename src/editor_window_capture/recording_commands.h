// The editor-window recording's commands: `stop_editor_window_recording` (task pool; the finalizer
// on the blocking pool) and `get_editor_window_recording_status` (main thread). Registering them
// also makes the recording slot the label source of the recording session's neighbour state.
#pragma once

#include <expected>
#include <string>

#include "editor/editor_system.h"
#include "shell/router.h"

namespace fw::editor_window_capture {

// `system` must outlive the router.
std::expected<void, std::string> register_commands(shell::Router& router, editor::EditorSystem& system);

// Points the recording session's label query at the process recording slot. Idempotent.
void install_recording_label_source();

}  // namespace fw::editor_window_capture
