// The application menu's keys on X11: an accelerator group on every web-view window (those open
// now and every one realised later) that chooses the menu's items. Normal mode only. Main thread.
#pragma once

#include <string_view>

#include "webview/app.h"

namespace fw {

void install_app_menu_keys(webview::App& app);
// The menu's item handler over the running shell (also reached by the keys). Main thread.
void handle_app_menu_event(webview::App& app, std::string_view id);

}  // namespace fw
