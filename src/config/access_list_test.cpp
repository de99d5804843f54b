/*
 * Checks the built command access list against fixed expectations: decisions for single pairs of
 * window and key, the shape of the rules, command counts per plugin, the opener's address scope
 * and the keys marked as carried out. The tests share one list, built on first use and only read
 * afterwards, so they do not depend on the order they run in. Counts are held twice, once for the
 * commands a plugin has and once for those granted. A change to the grants therefore has to be
 * matched here in the total, in the map of granted counts and, where it moves a boundary, in a row
 * of the edge cases.
 */
#include "config/access_list.h"
#include "config/access_list_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace fw::config {
namespace {

// The function-local static puts off the build until a test first asks for the list, so it does
// not depend on the order in which globals of other source files are initialized. Later calls
// return the same const object.
const CommandAccessList& access_list() {
  static const CommandAccessList list = *build_command_access_list();
  return list;
}

// The edge cases of the grants, one line each: window label, key, and "" for allowed or the
// rejection text.
TEST(CommandAccessList, EdgeCases) {
  // label and key go to check() unchanged; refusal is the whole error text, compared exactly, so a
  // changed wording fails too.
  struct Case {
    const char* label;
    const char* key;
    const char* refusal;
  };
  // Neighbouring rows differ in one trait. "overlay-1" fits the glob "overlay-*", while "overlay1"
  // lacks the dash and "overlayx-1" has a letter before it; "xmain" and "parked-editor-3" show
  // that a glob must cover the label from its start. The refusals have three forms: an unknown
  // plugin, an unknown command of a known plugin, and a known command without a grant for that
  // window. Command names match exactly, so "Close" and "name " with a trailing space count as
  // unknown.
  const Case cases[] = {
      {"editor-3", "plugin:window|set_size", ""},
      {"parked-editor-3", "plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"},
      {"recording-destination-7f3a", "plugin:window|close", ""},
      {"recording-destination-7f3a", "plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"},
      {"recording-destination-7f3a", "plugin:event|listen", "Command plugin:event|listen not allowed by ACL"},
      {"render-window", "plugin:event|listen", ""},
      {"render-window-2", "plugin:event|listen", "Command plugin:event|listen not allowed by ACL"},
      {"overlay", "plugin:window|set_position", ""},
      {"overlay-1", "plugin:window|set_position", ""},
      {"overlay1", "plugin:window|set_position", "Command plugin:window|set_position not allowed by ACL"},
      {"overlayx-1", "plugin:window|set_position", "Command plugin:window|set_position not allowed by ACL"},
      {"camera-preview-0", "plugin:app|version", ""},
      {"main", "plugin:window|set_min_size", ""},
      {"editor-1", "plugin:window|create", ""},  // the page API's new window (the crash dialog)
      {"recording-destination-7f3a", "plugin:window|create", "Command plugin:window|create not allowed by ACL"},
      {"main-2", "plugin:window|set_min_size", "Command plugin:window|set_min_size not allowed by ACL"},
      {"xmain", "plugin:app|name", "Command plugin:app|name not allowed by ACL"},
      {"fluid-controls", "plugin:event|listen", "Command plugin:event|listen not allowed by ACL"},
      {"ai-agent", "plugin:event|emit", "Command plugin:event|emit not allowed by ACL"},
      {"crash-report-editor-1-1700000000000", "plugin:window|close",
       "Command plugin:window|close not allowed by ACL"},
      {"main", "plugin:opener|open_url", ""},
      {"main", "plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"},
      {"settings", "plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"},
      {"main", "plugin:fs|read_file", "Command plugin:fs|read_file not allowed by ACL"},
      {"editor-1", "plugin:fs|write_text_file", "Command plugin:fs|write_text_file not allowed by ACL"},
      {"editor-1", "plugin:fs|read_text_file", ""},
      {"editor-12", "plugin:fs|read_text_file", ""},
      {"main", "plugin:fs|read_text_file", "Command plugin:fs|read_text_file not allowed by ACL"},
      {"parked-editor-1", "plugin:fs|read_text_file", "Command plugin:fs|read_text_file not allowed by ACL"},
      {"recording-destination-7f3a", "plugin:fs|read_text_file", "Command plugin:fs|read_text_file not allowed by ACL"},
      {"editor-1", "plugin:fs|read_file", "Command plugin:fs|read_file not allowed by ACL"},
      {"main", "plugin:clipboard-manager|read_text", "Command plugin:clipboard-manager|read_text not allowed by ACL"},
      {"main", "plugin:clipboard-manager|write_text", ""},
      {"main", "plugin:global-shortcut|unregister_all",
       "Command plugin:global-shortcut|unregister_all not allowed by ACL"},
      {"main", "plugin:window|show", "Command plugin:window|show not allowed by ACL"},
      {"main", "plugin:webview|create_webview_window", "Command plugin:webview|create_webview_window not allowed by ACL"},
      {"main", "plugin:teleport|go", "plugin teleport not found"},
      {"main", "plugin:window|", "Command plugin:window| not found"},
      {"main", "plugin:window", "Command plugin:window not found"},
      // An unknown command of a known plugin is not found, for every window, granted or not.
      {"main", "plugin:window|nosuch", "Command plugin:window|nosuch not found"},
      {"parked-editor-3", "plugin:window|nosuch", "Command plugin:window|nosuch not found"},
      {"main", "plugin:fs|nosuch", "Command plugin:fs|nosuch not found"},
      {"editor-1", "plugin:opener|open", "Command plugin:opener|open not found"},
      {"main", "plugin:window|Close", "Command plugin:window|Close not found"},
      {"main", "plugin:app|name ", "Command plugin:app|name  not found"},
      // Known commands that no window is granted stay refused by the list.
      {"main", "plugin:window|hide", "Command plugin:window|hide not allowed by ACL"},
      {"main", "plugin:webview|create_webview", "Command plugin:webview|create_webview not allowed by ACL"},
      {"main", "plugin:clipboard-manager|clear", "Command plugin:clipboard-manager|clear not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto decision = access_list().check(c.label, c.key);
    if (*c.refusal == '\0') {
      // The streamed message is evaluated only when the expectation fails, which is when decision
      // holds an error, so error() is not read on an allowed decision.
      EXPECT_TRUE(decision.has_value()) << c.label << " " << c.key << ": " << decision.error();
    } else {
      // ASSERT leaves the test here, because reading error() from a decision that holds a grant is
      // undefined. The rows after a failing one are then not run.
      ASSERT_FALSE(decision.has_value()) << c.label << " " << c.key;
      EXPECT_EQ(decision.error(), c.refusal) << c.label;
    }
  }
}

// Every granted key names a command its plugin has, and each plugin knows as many commands as its
// permission manifest names (fs: its 25 file commands).
TEST(CommandAccessList, GrantedKeysAreCommandsOfTheirPlugins) {
  for (const auto& [key, rules] : access_list().allowed()) {
    // 7 is the length of "plugin:". For "plugin:fs|read_text_file" the bar is at 9, so the plugin
    // is the 2 characters from 7, "fs", and the command starts at 10.
    const std::string plugin = key.substr(7, key.find('|') - 7);
    EXPECT_TRUE(plugin_has_command(plugin, key.substr(key.find('|') + 1))) << key;
  }
  std::map<std::string, std::size_t> counts;
  // The order of the two tables matters: the second overwrites the first. "window" is entered with
  // its 44 granted commands and then replaced by all 76, while a plugin that is missing from the
  // second table keeps its granted count.
  for (auto table : {access_table::allowed_commands(), access_table::plugin_commands()}) {
    for (const auto& group : table) counts[std::string(group.plugin)] = group.commands.size();
  }
  const std::map<std::string, std::size_t> manifests{
      {"app", 14},  {"clipboard-manager", 6}, {"dialog", 5}, {"event", 4}, {"fs", 25}, {"global-shortcut", 5},
      {"image", 5}, {"liquid-glass", 2},      {"menu", 22},  {"opener", 3}, {"path", 8},
      {"resources", 1}, {"tray", 11},        {"webview", 18}, {"window", 76},
  };
  // Comparing whole maps also catches a plugin that is missing or was added, not just a wrong
  // number.
  EXPECT_EQ(counts, manifests);
  for (std::string_view plugin : access_table::known_plugins()) EXPECT_TRUE(counts.contains(std::string(plugin))) << plugin;
}

TEST(CommandAccessList, OnlyBundlePagesAreAdmitted) {
  // "main" holds a grant for this key, so the origin flag alone causes the refusal. The text is
  // the same as for a command without a grant.
  const auto remote = access_list().decide(
      {.key = "plugin:app|name", .window_label = "main", .webview_label = "main", .from_bundle_origin = false});
  ASSERT_FALSE(remote.has_value());
  EXPECT_EQ(remote.error(), "Command plugin:app|name not allowed by ACL");
}

TEST(CommandAccessList, HoldsTheResolvedGrants) {
  const auto& allowed = access_list().allowed();
  // 120 keys with the interface globs plus the one file-reading key of the editor windows.
  EXPECT_EQ(allowed.size(), 121u);
  std::map<std::string, int> per_plugin;
  for (const auto& [key, rules] : allowed) {
    // Counted before the branch below, whose continue would otherwise leave "fs" out of the tally.
    per_plugin[key.substr(7, key.find('|') - 7)]++;
    // Has to stop the test, since rules[0] is read next.
    ASSERT_FALSE(rules.empty());
    if (key == "plugin:fs|read_text_file") {
      ASSERT_EQ(rules.size(), 1u);
      EXPECT_EQ(rules[0].window_globs, std::vector<std::string>{"editor-*"});
      continue;
    }
    // The vectors are compared element by element, so the order of the globs counts as well as
    // their names.
    EXPECT_EQ(rules[0].window_globs,
              (std::vector<std::string>{"agent-preview", "ai-setup", "camera-preview-*", "editor-*", "file-browser",
                                        "main", "overlay", "overlay-*", "render-window", "settings", "welcome"}))
        << key;
    EXPECT_TRUE(rules[0].webview_globs.empty());
    // Only closing a window carries a second rule; a further rule on any other key fails here.
    EXPECT_EQ(rules.size(), key == "plugin:window|close" ? 2u : 1u) << key;
  }
  EXPECT_EQ(allowed.at("plugin:window|close")[1].window_globs, std::vector<std::string>{"recording-destination-*"});
  // Granted commands per plugin, to be read against the full counts above: 44 of 76 for "window",
  // 1 of 25 for "fs". They add up to the 121 keys checked at the top, so a new grant changes both
  // places.
  const std::map<std::string, int> counts{
      {"app", 7},  {"clipboard-manager", 2}, {"dialog", 5}, {"event", 4}, {"fs", 1}, {"global-shortcut", 2},
      {"image", 5}, {"liquid-glass", 2},     {"menu", 22},  {"opener", 2}, {"path", 8},
      {"resources", 1}, {"tray", 11},       {"webview", 5}, {"window", 44},
  };
  EXPECT_EQ(per_plugin, counts);
  // With no deny entries, a known command is refused for want of a matching grant.
  EXPECT_TRUE(access_list().denied().empty());
}

TEST(CommandAccessList, OpenerScopeAdmitsMailTelephoneAndWebAddresses) {
  auto grant = access_list().check("main", "plugin:opener|open_url");
  ASSERT_TRUE(grant.has_value());
  // The scope is a pointer, so it must be known to be set before the next line reads through it.
  ASSERT_NE(grant->scope, nullptr);
  EXPECT_EQ(grant->scope->allow.size(), 4u);
  // A grant without a scope carries null; code that uses a grant has to test for that before it
  // looks at the allow list.
  EXPECT_EQ(access_list().check("main", "plugin:window|close")->scope, nullptr);

  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/docs?a=1", true}, {"http://localhost:8080/", true}, {"mailto:someone@example.com", true},
      {"tel:+4930123456", true},             {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
      {"ftp://example.com", false},          {"HTTPS://example.com", false},   {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(access_list().opener_url_allowed(c.url), c.allowed) << c.url;
}

// Every key the shell carries out is a granted key, and "app" and "event" are carried out whole.
TEST(CommandAccessList, ImplementedKeysAreGrantedKeys) {
  for (std::string_view key : access_table::implemented_keys()) {
    EXPECT_TRUE(access_list().allowed().contains(key)) << key;
  }
  // The reverse direction, for two plugins only: each of the 7 "app" and 4 "event" keys must be
  // carried out. Other plugins may have granted keys that are not.
  for (const auto& [key, rules] : access_list().allowed()) {
    if (key.starts_with("plugin:app|") || key.starts_with("plugin:event|")) {
      EXPECT_TRUE(plugin_command_implemented(key)) << key;
    }
  }
  EXPECT_TRUE(plugin_command_implemented("plugin:window|set_size"));
  EXPECT_TRUE(plugin_command_implemented("plugin:dialog|open"));
  EXPECT_FALSE(plugin_command_implemented("plugin:tray|new"));
  // A key that is not carried out has a text of its own, distinct from the access refusals, so the
  // two causes can be told apart.
  EXPECT_EQ(not_available_text("plugin:tray|new"), "plugin:tray|new is not available yet");
}

}  // namespace
}  // namespace fw::config
