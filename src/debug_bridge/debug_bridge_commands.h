// The debug bridge's page commands and the application host of its watchers.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "debug_bridge/request_watchers.h"
#include "editor/editor_system.h"
#include "shell/router.h"
#include "webview/app.h"

namespace fw::debug_bridge {

// Registers get_editor_state_dir, write_debug_state, write_perf_capture_result,
// read_sync_calibration_request, write_sync_calibration_result, write_sync_calibration_status,
// write_bench_result, write_bench_status, get_current_app_pid, read_process_rss (synchronous),
// start_editor_preview_clock, stop_editor_preview_clock, set_editor_bench_presentation
// (synchronous) and wait_editor_preview_clock_until (on the task pool's timers), and makes the host
// that the watchers use. `app` and `editors` outlive the process's commands. Main thread, once.
std::expected<void, std::string> register_debug_bridge_commands(shell::Router& router, webview::App& app,
                                                                editor::EditorSystem& editors);

// Starts watcher `tag` of `file` in `folder` over the host made by the registration above (none
// before it). Main thread.
std::unique_ptr<RunningWatcher> start_bridge_request_watcher(std::string_view tag, const std::filesystem::path& folder,
                                                             const std::filesystem::path& file);

}  // namespace fw::debug_bridge
