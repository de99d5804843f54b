// The test probe "editor-window-recorder": runs the editor-window recorder on an open editor as the
// start command does after its admission checks (no sizing, no presentation change).
#pragma once

#include "editor/editor_system.h"

namespace fw {

// `system` must outlive the probe (the process).
#if FRAMEWELL_TEST_RIG
void register_editor_recorder_probe(editor::EditorSystem& system);
#else
inline void register_editor_recorder_probe(editor::EditorSystem&) {}
#endif

}  // namespace fw
