/*
 * Turns a menu item id into a call on the host: three ids run an action, two emit their own id
 * with a null payload, and four emit it with the focused window's label. Callbacks that are not
 * set are skipped.
 */
#include "shell/app_menu.h"

namespace fw::shell {

void handle_app_menu_event(std::string_view id, const AppMenuHost& host) {
  if (id == "menu-settings") {
    if (host.open_settings) host.open_settings();
  } else if (id == "menu-browse-files") {
    if (host.open_file_browser) host.open_file_browser();
  } else if (id == "menu-bring-to-front") {
    if (host.show_main_window) host.show_main_window();
  } else if (id == "menu-load-recording" || id == "menu-load-screenshot") {
    if (host.emit_all) host.emit_all(std::string(id), json::Value(nullptr));
  } else if (id == "menu-import-timeline-rows" || id == "menu-toggle-replicate" || id == "menu-editor-undo" ||
             id == "menu-editor-redo") {
    // A missing callback counts as no focused window. Without a label the event is dropped, so it
    // never goes out without a target.
    const auto label = host.focused_window_label ? host.focused_window_label() : std::nullopt;
    if (label && host.emit_all) host.emit_all(std::string(id), json::Value{{"targetWindowLabel", *label}});
  }
}

}  // namespace fw::shell
