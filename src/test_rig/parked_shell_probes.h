// The test probes of freeze frames and parked shells ("editor-freeze-frame", "parked-shell-open",
// "parked-shell-state"). Only in test-rig builds; elsewhere registering does nothing.
#pragma once

#include "editor/editor_system.h"
#include "editor/parked_shell.h"
#include "webview/app.h"

namespace fw {

// `app`, `system` and `host` must outlive the probes (the process).
#if FRAMEWELL_TEST_RIG
void register_parked_shell_probes(webview::App& app, editor::EditorSystem& system, editor::ParkedShellHost& host);
#else
inline void register_parked_shell_probes(webview::App&, editor::EditorSystem&, editor::ParkedShellHost&) {}
#endif

}  // namespace fw
