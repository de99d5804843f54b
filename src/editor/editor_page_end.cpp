/*
 * Recovers an editor whose web content process has ended: unless the window is already closing,
 * its running export is failed first, because that outcome selects the URL suffix the page is then
 * reloaded with.
 */
#include "editor/editor_page_end.h"

#include <fmt/format.h>

#include "editor/editor_window_build.h"

namespace fw::editor {

std::string reloaded_editor_url(std::string_view label, bool background, bool export_failed) {
  // The suffix begins with '&', so the built URL must already carry a query string.
  return editor_window_url(label, false, background) + (export_failed ? "&reloaded=export" : "&reloaded=true");
}

void handle_editor_page_ended(EditorSystem& system, const EditorInstanceRecord& record, std::string_view reason) {
  EditorShell& shell = system.shell;
  if (record.close_state->load() != CloseState::Idle) {
    shell.write_log("warn", record.label, fmt::format("the editor's web process {} while it closes; the close goes on", reason));
    return;
  }
  const bool export_failed =
      system.fail_window_export && system.fail_window_export(record.label, kEditorPageEndedExportError);
  shell.write_log("error", record.label,
                  fmt::format("the editor's web process {}; reloading the page from the last save{}", reason,
                              export_failed ? ", its export failed" : ""));
  shell.load_page(record.label, reloaded_editor_url(record.label, record.background, export_failed));
}

}  // namespace fw::editor
