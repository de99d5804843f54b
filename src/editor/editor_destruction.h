// What happens when an editor window is gone: the records that still belong to the destroyed
// instance are removed, "main" comes back when nothing is left to look at, and the instance's web
// data store is deleted in the background.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "editor/editor_system.h"

namespace fw::editor {

// What the window-event handler of one editor instance holds.
struct EditorInstanceRecord {
  std::string label;
  EditorInstanceToken token = 0;
  std::shared_ptr<EditorCloseState> close_state;
  std::optional<std::filesystem::path> data_store;  // the instance's own data folder
  bool background = false;
};

// Main thread, once the window is destroyed: removes the label's close state, acknowledgement,
// instance token, resume frame, activation click and payload while they hold the instance's token, stops the
// watchdog for the label, shows "main" when no editor is left and starts the store's removal.
void clean_up_destroyed_editor(EditorSystem& system, const EditorInstanceRecord& record);

// Shows "main" (without focus) unless `skip`, background-agent mode or a benchmark open in flight,
// and unless some other editor that is not background-only, or a parked shell, is still open.
void show_main_if_no_editors_left(EditorSystem& system, std::string_view label, bool skip);

// Deletes `folder` on the task pool: up to five attempts, 0, 100, 500, 2000 and 10000 ms apart;
// after the fifth failure "[editor-lifecycle] deferred data-store cleanup for <label>; launch
// cleanup will retry" goes to standard error.
void remove_editor_data_store(EditorSystem& system, std::string label, std::filesystem::path folder);

}  // namespace fw::editor
