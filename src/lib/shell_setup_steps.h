// The setup steps over the running web-view shell. Owners that have not landed yet (glass, request
// watchers) are steps that do nothing. Main thread.
#pragma once

#include <memory>

#include "lib/app_setup.h"
#include "webview/app.h"

#include "editor/editor_system.h"

namespace fw {

// `editors` (the editor windows) must outlive the process's threads.
std::unique_ptr<SetupSteps> make_shell_setup_steps(webview::App& app, editor::EditorSystem& editors);

// Shows, unminimizes and focuses "main" unless in background-agent mode; any thread (posted).
void show_main_window(webview::App& app);

// Asks the loop to exit with status 0; the exit clean-up runs after the loop. Any thread.
void exit_app(webview::App& app);

// The files handed to this run at launch (argv without argv[0]) as the open-files run event:
// queued for take_pending_open_files and announced with "os-open-files" unless every one was
// skipped. Main thread, after setup.
void deliver_launch_files(webview::App& app, const std::vector<std::string>& arguments);

}  // namespace fw
