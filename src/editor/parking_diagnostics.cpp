/*
 * Joins two readings into one JSON object: the shell's web-view labels and a copy of the parked
 * states. They are taken one after the other and not matched, so an editor can be listed in both.
 * Window state is asked per record, after the copy was made.
 */
#include "editor/parking_diagnostics.h"

#include <algorithm>
#include <string>
#include <vector>

#include "editor/parking_host.h"
#include "shell/editor_labels.h"

namespace fw::editor {
namespace {

// A missing size becomes JSON null, so it cannot be mistaken for a size of 0.
json::Value size_or_null(const std::optional<std::pair<std::uint64_t, std::uint64_t>>& size, bool width) {
  if (!size) return json::Value(nullptr);
  return json::Value(width ? size->first : size->second);
}

}  // namespace

json::Value editor_parking_diagnostics(EditorSystem& system) {
  std::vector<std::string> live;
  // Labels without a valid editor number, such as "main", are left out.
  for (std::string& label : system.shell.web_view_labels())
    if (shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix)) live.push_back(std::move(label));
  std::sort(live.begin(), live.end());  // bytewise: "editor-10" before "editor-2"

  // The snapshot is a map keyed by shell label, already in ascending byte order.
  json::Value parked = json::Value::array();
  std::size_t snapshot_backed = 0;
  for (const auto& [label, s] : system.parked_states.snapshot()) {
    // Needs both token and size; an open window is not required.
    const bool backed = s.park_token.has_value() && s.freeze_frame_size.has_value();
    if (backed) ++snapshot_backed;
    parked.push_back(json::Value{
        {"parkedLabel", label},
        {"editorLabel", s.editor_label},
        {"snapshotBacked", backed},
        {"freezeFrameWidth", size_or_null(s.freeze_frame_size, true)},
        {"freezeFrameHeight", size_or_null(s.freeze_frame_size, false)},
        {"sourceHidden", s.source_hidden},
        {"focusArmed", s.focus_armed},
        {"resumeRequested", s.resume_requested},
        {"resuming", s.resuming},
        {"nativeWindowOpen", system.parked_shells != nullptr && system.parked_shells->is_window_open(label)},
    });
  }
  // Read before the lists are moved into the answer below, which would leave their sizes
  // unreliable.
  const std::size_t live_count = live.size(), parked_count = parked.size();
  return json::Value{{"activeEditorWebviews", std::move(live)},
                     {"activeEditorWebviewCount", live_count},
                     {"parkedEditors", std::move(parked)},
                     {"parkedEditorCount", parked_count},
                     {"snapshotBackedParkedEditorCount", snapshot_backed}};
}

}  // namespace fw::editor
