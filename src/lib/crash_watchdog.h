// The crash watchdog of this application: its thread over the shell's windows and the X server's
// display power state, and the crash report presentation over the shell.
#pragma once

#include "diagnostics/crash_presentation.h"
#include "editor/editor_payloads.h"
#include "webview/app.h"

namespace fw {

// The presentation over the shell, the editor payloads and the watchdog registry. Both must outlive it.
diagnostics::CrashPresentationHost shell_crash_presentation_host(webview::App& app,
                                                                  const editor::EditorPayloads& payloads);

// Starts the detached watchdog thread. Main thread, once.
void start_crash_watchdog_thread(webview::App& app, const editor::EditorPayloads& payloads);

}  // namespace fw
