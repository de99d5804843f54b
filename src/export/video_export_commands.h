// The interface command that starts a video export: `start_browser_render {options}`. It answers
// {"output_path", "session_id"} from its task-pool task before any window or encoding work; the
// render task then runs on the blocking pool and the encoder on a thread of its own.
#pragma once

#include <functional>
#include <memory>

#include "export/render_window_host.h"
#include "shell/router.h"

namespace fw::exports {

// Start-up. `windows` and `close_crash_report_windows` are kept for the process; the environment,
// the Videos library folder and the local time are read afresh for every export.
std::expected<void, std::string> register_video_export_commands(shell::Router& router,
                                                                std::shared_ptr<RenderWindowHost> windows,
                                                                std::function<void()> close_crash_report_windows);

}  // namespace fw::exports
