// The crash watchdog's page commands and the intake of the pages' console output.
#pragma once

#include <expected>
#include <string>

#include "shell/router.h"

namespace fw::shell {

// crash_watchdog_heartbeat, crash_watchdog_note_error, crash_watchdog_unregister,
// crash_watchdog_simulate_stall and record_browser_logs; all synchronous (main thread).
std::expected<void, std::string> register_diagnostics_commands(Router& router);

}  // namespace fw::shell
