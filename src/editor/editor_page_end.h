// An editor whose page's web content process ended by itself (a crash, or the kernel ending it for
// its memory): the page comes back from the project's last save, told that it was reloaded, and an
// export that the editor had started fails instead of finishing without the page that copies it to
// its destination.
#pragma once

#include <string>
#include <string_view>

#include "editor/editor_destruction.h"
#include "editor/editor_system.h"

namespace fw::editor {

// The page of a reloaded editor: the window's page as built (never resuming), with
// "&reloaded=true", or "&reloaded=export" when its export failed with the page.
std::string reloaded_editor_url(std::string_view label, bool background, bool export_failed);

// The text an export of the editor fails with.
inline constexpr const char* kEditorPageEndedExportError = "Export failed: the editor's page stopped during the export";

// Main thread. Fails the editor's running export, logs the end and loads the page again; an editor
// that is closing is left to its teardown.
void handle_editor_page_ended(EditorSystem& system, const EditorInstanceRecord& record, std::string_view reason);

}  // namespace fw::editor
