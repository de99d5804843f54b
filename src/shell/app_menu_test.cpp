/*
 * Checks the menu dispatch against a table of ids and focus states, and the accelerator table for
 * repeated chords. Each host callback writes a text into one list, so a comparison shows which
 * callback ran, with what payload, and that no other ran.
 */
#include "shell/app_menu.h"

#include <gtest/gtest.h>

#include <set>

namespace fw::shell {
namespace {

TEST(AppMenu, ItemsActOrForwardToTheFocusedWindow) {
  // The undo and Replicate rows without a focused window expect no event at all. The last row has
  // a trailing space in its id, which shows that ids must match exactly.
  const struct {
    const char* id;
    std::optional<std::string> focused;
    std::vector<std::string> seen;
  } cases[] = {
      {"menu-settings", std::nullopt, {"settings"}},
      {"menu-browse-files", std::nullopt, {"browser"}},
      {"menu-bring-to-front", std::nullopt, {"show"}},
      {"menu-load-recording", std::nullopt, {"menu-load-recording null"}},
      {"menu-load-screenshot", "main", {"menu-load-screenshot null"}},
      {"menu-editor-undo", std::nullopt, {}},
      {"menu-editor-undo", "editor-3", {R"(menu-editor-undo {"targetWindowLabel":"editor-3"})"}},
      {"menu-editor-redo", "main", {R"(menu-editor-redo {"targetWindowLabel":"main"})"}},
      {"menu-import-timeline-rows", "editor-1", {R"(menu-import-timeline-rows {"targetWindowLabel":"editor-1"})"}},
      {"menu-toggle-replicate", "editor-2", {R"(menu-toggle-replicate {"targetWindowLabel":"editor-2"})"}},
      {"menu-toggle-replicate", std::nullopt, {}},
      {"tray_quit", "main", {}},
      {"menu-settings ", "main", {}},
  };
  // The list and the host are rebuilt for each row, so calls from one row can't show up in the
  // next.
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    AppMenuHost host;
    host.open_settings = [&] { seen.push_back("settings"); };
    host.open_file_browser = [&] { seen.push_back("browser"); };
    host.show_main_window = [&] { seen.push_back("show"); };
    host.emit_all = [&](const std::string& event, json::Value payload) { seen.push_back(event + " " + json::write(payload)); };
    host.focused_window_label = [&] { return c.focused; };
    handle_app_menu_event(c.id, host);
    EXPECT_EQ(seen, c.seen) << c.id << " focused " << c.focused.value_or("none");
  }
}

TEST(AppMenu, EveryKeyedItemHasOneDistinctChord) {
  std::set<std::pair<std::string_view, bool>> chords;
  // A chord is the key name plus Shift, so "z" may appear twice, once for undo and once for redo;
  // insert() reports false for a real repeat.
  for (const auto& key : kAppMenuKeys) EXPECT_TRUE(chords.insert({key.key, key.shift}).second) << key.id;
  // Must be changed together with the table when a key is added or removed.
  EXPECT_EQ(chords.size(), 7u);
}

}  // namespace
}  // namespace fw::shell
