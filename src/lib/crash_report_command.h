// `get_crash_report`: a crash report built on request from a page, with this application's windows,
// displays and library folders.
#pragma once

#include <expected>
#include <string>

#include "shell/router.h"
#include "webview/app.h"

namespace fw {

// Synchronous (main thread); changes no state. `app` must outlive the router.
std::expected<void, std::string> register_crash_report_command(shell::Router& router, webview::App& app);

}  // namespace fw
