// The application menu's actions, free of any toolkit: what each item id does, and the forwarding
// of undo, redo, timeline rows and Replicate to the focused web-view window. On X11 there is no
// global menu bar; the keys reach these ids through an accelerator group on every web-view window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::shell {

struct AppMenuHost {
  std::function<void()> open_settings;      // hands the work to a task and returns
  std::function<void()> open_file_browser;  // hands the work to a task and returns
  std::function<void()> show_main_window;
  std::function<void(const std::string& event, json::Value payload)> emit_all;
  // The label of the focused web-view window; none when no window of the application has focus.
  std::function<std::optional<std::string>()> focused_window_label;
};

// Acts on an item id; unknown ids do nothing. Main thread.
void handle_app_menu_event(std::string_view id, const AppMenuHost& host);

// One accelerator: the key name as GDK spells it, whether Shift is held (Control always is), and
// the item id it chooses.
struct AppMenuKey {
  std::string_view key;
  bool shift;
  std::string_view id;
};
inline constexpr AppMenuKey kAppMenuKeys[] = {
    {"comma", false, "menu-settings"},       {"o", false, "menu-load-recording"},
    {"o", true, "menu-load-screenshot"},     {"b", false, "menu-browse-files"},
    {"0", false, "menu-bring-to-front"},     {"z", false, "menu-editor-undo"},
    {"z", true, "menu-editor-redo"},
};

}  // namespace fw::shell
