// `get_crash_report`: a crash report built on request from a page, with this application's windows,
// displays and library folders.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "diagnostics/crash_report.h"
#include "shell/router.h"
#include "webview/app.h"

namespace fw {

// What a report about `target` is built from: this application's windows (asked on the main thread),
// displays, library folders and log. Any thread.
diagnostics::ReportInputs crash_report_inputs(webview::App& app, std::string target, std::optional<std::string> reason,
                                              std::optional<std::int64_t> lag);

// Synchronous (main thread); changes no state. `app` must outlive the router.
std::expected<void, std::string> register_crash_report_command(shell::Router& router, webview::App& app);

}  // namespace fw
