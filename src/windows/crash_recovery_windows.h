// The shell side of crash recovery: the open windows' labels from any thread, closing the crash
// report windows, the native recovery alert (a GTK message dialog) and the plain-text clipboard.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/crash_presentation.h"
#include "webview/app.h"

namespace fw {

// The labels of the open windows, asked on the main thread; empty when it does not answer. Any thread.
std::vector<std::string> open_window_labels(webview::App& app);

// Removes every "crash-report-…" window's pending report and queues its close request. Any thread.
void close_crash_report_windows(webview::App& app);

// Puts `text` on CLIPBOARD and asks a clipboard manager to keep it; false on any failure. Any thread.
bool copy_text_to_clipboard(webview::App& app, std::string_view text);

// Shows the alert on the main thread without waiting: an error dialog with "Exit" and the default
// "Restart Framewell". `answer` runs once on a thread of its own; restart only for that button (Escape
// and closing the dialog count as "Exit"). Any thread.
void show_native_recovery_alert(webview::App& app, diagnostics::RecoveryAlert alert,
                                std::function<void(bool restart)> answer);

}  // namespace fw
