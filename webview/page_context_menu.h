// The context menu WebKit offers on a page, trimmed for an application's pages.
#pragma once

#include <webkit2/webkit2.h>

namespace webview {

// Takes the browser's navigation entries (Back, Forward, Stop, Reload; a reload would drop the
// page's unsaved state) and the separators they leave at either end or doubled out of `menu`;
// editing entries (Cut, Copy, Paste, spelling) stay. Answers whether anything is left to show.
bool trim_page_context_menu(WebKitContextMenu* menu);

}  // namespace webview
