// The live-editor limit: before a parked editor comes back, every open editor window but the three
// highest-numbered is asked to park with "editor-park-requested". Keeps no state, never fails.
#pragma once

#include <cstddef>

#include "editor/editor_shell.h"

namespace fw::editor {

inline constexpr std::size_t kLiveEditorLimit = 3;  // live editors besides the one being resumed
inline constexpr const char* kParkRequestedEvent = "editor-park-requested";

// `enforce_live_editor_limit`: one snapshot of the window list; requests in ascending number
// order; a failed emit is logged (warn) and the rest go on. Any thread.
void enforce_live_editor_limit(EditorShell& shell);

}  // namespace fw::editor
