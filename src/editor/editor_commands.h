// The interface commands of the editor windows, registered with the router: payloads, opening,
// the listings, the teardown handshake, parking and resuming, and the parking diagnostics.
#pragma once

#include "editor/editor_system.h"
#include "shell/router.h"

namespace fw::editor {

// `system` must outlive the router. Failures to register are logged (a fault of the table).
void register_commands(shell::Router& router, EditorSystem& system);

}  // namespace fw::editor
