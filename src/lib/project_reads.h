// The "fs" plugin of the web-view shell: "plugin:fs|read_text_file" {path} answers the UTF-8 text of
// a file of the Screen Studio project that the calling editor window's last "plugin:dialog|open"
// chose (the access list admits editor windows alone); the rest of the plugin is not carried out.
// Also the test door "file-dialog-answer" {answer} (FRAMEWELL_TEST_RIG builds): the next file
// dialog answers `answer` (a path, a list of paths or null) without being shown.
#pragma once

#include "editor_transfer/project_read_scope.h"
#include "webview/app.h"

namespace fw {

// Before the loop runs; `scope` outlives `app`'s windows.
void install_project_reads(webview::App& app, editor_transfer::ProjectReadScope& scope);

}  // namespace fw
