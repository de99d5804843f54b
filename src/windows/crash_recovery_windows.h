// The shell side of crash recovery: the open windows' labels from any thread, closing the crash
// report windows, the native recovery alert (a GTK message dialog), the plain-text clipboard and the
// crash report window opened after a restart.
#pragma once

#include <expected>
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

// The crash report window's options: "Framewell Recovery", inner 460 × 660 and at least 420 × 580,
// centred, resizable, framed, kept above, background RGB 11, 11, 11, created hidden.
webview::WindowOptions crash_recovery_window_options(const std::string& label, const std::string& url);

// Creates the crash report window `label` on the bundle page `url` and binds `on_destroyed` to its
// destroyed event (run on the main thread). Any thread; waits for the main thread, bounded. Error:
// the shell's cause.
std::expected<void, std::string> create_crash_recovery_window(webview::App& app, const std::string& label,
                                                              const std::string& url,
                                                              std::function<void()> on_destroyed);

// Shows and focuses the window `label` on the main thread, without waiting; nothing when it is gone.
// Any thread.
void show_and_focus_later(webview::App& app, const std::string& label);

}  // namespace fw
