// The commands the router answers itself: `get_arch`, `cache_stats`, `exit_framewell_after_crash`,
// `mark_editor_bench_request_ready`, `get_background_editor_capture_profile` and
// `cancel_prepared_editor_window_park`.
#pragma once

#include <string_view>

#include "shell/editor_windows.h"
#include "shell/router.h"

namespace fw::shell {

// The architecture of this build, as `get_arch` answers it.
std::string_view build_architecture();

// Registers the six handlers with `router`. `editors` must outlive the router; it is used on the main
// thread only (all six are synchronous).
void register_inline_commands(Router& router, EditorWindows& editors = no_editor_windows());

}  // namespace fw::shell
