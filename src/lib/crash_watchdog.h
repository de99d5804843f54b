// The crash watchdog of this application: its thread over the shell's windows and the X server's
// display power state, the crash report presentation over the shell, the in-place replacement of a
// frozen editor, and the recovery after a restart with its crash report window and commands.
#pragma once

#include "diagnostics/crash_presentation.h"
#include "diagnostics/crash_recovery.h"
#include "editor/editor_payloads.h"
#include "editor/editor_system.h"
#include "shell/router.h"
#include "webview/app.h"

namespace fw {

// The presentation over the shell, the editor payloads and the watchdog registry. Both must outlive it.
diagnostics::CrashPresentationHost shell_crash_presentation_host(webview::App& app,
                                                                  const editor::EditorPayloads& payloads);

// Starts the detached watchdog thread; a frozen editor with a saved payload is replaced on the main
// thread. Main thread, once. `app` and `editors` live as long as the process.
void start_crash_watchdog_thread(webview::App& app, editor::EditorSystem& editors);

// Recovery after a restart over the shell, the editor windows and the watchdog registry; its timers
// are GLib timeout sources whose tasks run on the task pool.
diagnostics::CrashRecoveryHost shell_crash_recovery_host(webview::App& app, editor::EditorSystem& editors);

// Registers `restart_framewell_after_crash`: answers null, then relaunches the application.
void register_crash_recovery_commands(shell::Router& router, webview::App& app);

}  // namespace fw
