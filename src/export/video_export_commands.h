// The interface command that starts a video export: `start_browser_render {options}`. It answers
// {"output_path", "session_id"} from its task-pool task before any window or encoding work; the
// render task then runs on the blocking pool and the encoder on a thread of its own.
#pragma once

#include <functional>
#include <memory>

#include "export/export_host.h"
#include "shell/router.h"

namespace fw::exports {

// Start-up. `host` (with its render windows) is kept for the process; the environment, the Videos
// library folder and the local time are read afresh for every export.
std::expected<void, std::string> register_video_export_commands(shell::Router& router,
                                                                std::shared_ptr<const ExportHost> host);

}  // namespace fw::exports
