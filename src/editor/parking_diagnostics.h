// `get_editor_parking_diagnostics`: a read-only snapshot of the live editor web views and the parked
// states, both in ascending byte order. Main thread.
#pragma once

#include "common/json.h"
#include "editor/editor_system.h"

namespace fw::editor {

json::Value editor_parking_diagnostics(EditorSystem& system);

}  // namespace fw::editor
