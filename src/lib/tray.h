// The application's tray "main-tray": created once by setup (both modes), rebuilt as a whole by
// refresh_tray from the recording status, the capturing editors, the windows and the preference.
#pragma once

#include <expected>
#include <string>

#include "webview/app.h"

namespace fw {

// Creates the status-notifier item with its first menu, tooltip and icon. Main thread, once.
std::expected<void, std::string> create_tray(webview::App& app);
// Rebuilds menu, tooltip and icon; nothing before create_tray. Any thread: the state is copied one
// lock at a time on the calling thread, the shell is changed in one main-thread call with its
// time-out, and every failure is dropped.
void refresh_tray(webview::App& app);

}  // namespace fw
