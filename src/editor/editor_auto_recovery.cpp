/*
 * Swaps a hung editor for a fresh window in one pass: the replacement is opened first, the old
 * window is then retired, and the outcome of the opening is reported last.
 */
#include "editor/editor_auto_recovery.h"

#include <algorithm>

#include "editor/editor_window_build.h"

namespace fw::editor {

void auto_recover_editor(EditorSystem& system, const std::string& frozen_label, std::optional<std::string> title,
                         json::Value payload, const PresentCrashReport& present_crash_report) {
  EditorShell& shell = system.shell;
  const auto replacement = open_next_editor_window(system, std::move(payload), std::move(title));
  const auto labels = shell.window_labels();
  // Runs even when the opening failed. The timer takes its own copy of the label because it fires
  // after this call has returned; the shell must outlive it.
  if (std::find(labels.begin(), labels.end(), frozen_label) != labels.end()) {
    shell.hide_window(frozen_label);
    shell.evaluate_script(frozen_label, std::string(kBlankPageScript));
    // The destroy is queued to the event loop; a window already gone by then is left alone.
    shell.run_after(kFrozenEditorDestroyDelay, [&shell, frozen_label] { (void)shell.destroy_window(frozen_label); });
  }
  if (replacement) {
    shell.write_log("info", *replacement, "Editor auto-recovered after freeze");
    return;
  }
  shell.write_log("error", frozen_label, "Editor auto-recovery failed: " + replacement.error());
  present_crash_report(frozen_label, "auto-recovery-failed", std::nullopt);
}

}  // namespace fw::editor
