/*
 * Takes one list of window labels, keeps those that carry an editor number, and sends park
 * requests to the lowest numbers beyond the limit.
 */
#include "editor/live_editor_limit.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shell/editor_labels.h"

namespace fw::editor {

void enforce_live_editor_limit(EditorShell& shell) {
  std::vector<std::pair<std::uint64_t, std::string>> editors;
  for (std::string& label : shell.window_labels())
    if (const auto n = shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix))
      editors.emplace_back(*n, std::move(label));
  if (editors.size() <= kLiveEditorLimit) return;
  // Sorts by parsed number, since as text 10 would come before 9.
  std::stable_sort(editors.begin(), editors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const json::Value payload{{"reason", "another-editor-needs-live-slot"}};
  // With five editors i takes 0 and 1, so the three highest numbers get no request.
  for (std::size_t i = 0; i + kLiveEditorLimit < editors.size(); ++i) {
    const std::string& label = editors[i].second;
    if (auto sent = shell.emit_to_window(label, kParkRequestedEvent, payload); !sent)
      shell.write_log("warn", label, "failed to request immediate editor parking: " + sent.error());
  }
}

}  // namespace fw::editor
