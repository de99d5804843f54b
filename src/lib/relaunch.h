// Relaunch: the loop ends like a quit, the exit clean-up runs and the log is flushed, then this
// program replaces itself with a fresh start on its original arguments.
#pragma once

#include <string>
#include <vector>

#include "shell/invocation.h"
#include "shell/router.h"
#include "webview/app.h"

namespace fw {

// Registers "relaunch_app": the page's promise never resolves; the loop ends, the exit clean-up runs,
// the process starts again.
void register_relaunch_command(shell::Router& router, webview::App& app);

// Marks the relaunch and asks the loop to exit with status 0. Any thread.
void request_relaunch(webview::App& app);

// Keeps `responder` unanswered until the process ends, so that the page's promise stays pending (a
// dropped responder would reject it). Any thread.
void keep_unanswered(shell::Responder responder);

// Whether request_relaunch was called. Any thread.
bool relaunch_requested();

// execv("/proc/self/exe", `arguments`) (argv[0] first). Returns only when that fails, with the cause.
std::string relaunch_process(const std::vector<std::string>& arguments);

}  // namespace fw
