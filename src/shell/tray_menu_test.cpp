/*
 * Checks the tray's model as plain data: the menus built from snapshots, the tooltip, the glyph
 * renderings and the decisions of the menu and click handlers. Menus are flattened to text by
 * `outline` and compared whole, so a missing, extra or misplaced entry fails. The handler tests
 * pass a `Recorder`'s callbacks in place of the application and compare the calls it noted, in
 * order. The display preference is process-wide state shared between tests, so a test that changes
 * it must put "auto" back.
 */
#include "shell/tray_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fw::shell {
namespace {

// The menu written as one line per entry: "id=text", "-" for a separator, "[text: …]" for a
// submenu, so that whole menus compare as text.
std::string outline(const std::vector<TrayItem>& items) {
  std::string out;
  for (const auto& item : items) {
    // The line break goes in front of an entry once there is text, so the result has no trailing
    // break and an empty list gives an empty string.
    if (!out.empty()) out += "\n";
    switch (item.kind) {
      case TrayItem::Kind::Separator: out += "-"; break;
      case TrayItem::Kind::Item: out += item.id + "=" + item.text; break;
      case TrayItem::Kind::Submenu: {
        std::string inner = outline(item.children);
        // Turning the children's line breaks into "|" keeps a submenu on one line of the outer
        // text: children "a=A" and "b=B" under "Menu" give "[Menu: a=A|b=B]".
        for (char& c : inner) c = c == '\n' ? '|' : c;
        out += "[" + item.text + ": " + inner + "]";
        break;
      }
    }
  }
  return out;
}

// The submenu expected while the preference is "auto". The tick is part of the chosen entry's
// text, not a separate field, and display ids count from 0 in list order.
const std::string kDisplays =
    "[Agent Display: tray_pref_auto=✓ Auto (agent decides)|tray_pref_virtual=Virtual Display|"
    "tray_pref_display_0=Built-in|tray_pref_display_1=DELL U2720Q]";

// The rows fix how entries depend on the state. With a subject, the place gets its own line;
// without one it joins the summary. One capturing editor is named in the summary, while several
// give a count and a line each. Agent mode drops the main window entry, and preference "1" with a
// single display ticks nothing.
TEST(TrayMenu, BuildsEveryStateInOrder) {
  const TrayRecordingSnapshot full{"Display 1", "Writing the report", "Saving the draft", true};
  const TrayRecordingSnapshot bare{"Display 1", std::nullopt, std::nullopt, false};
  const std::vector<std::string> displays{"Built-in", "DELL U2720Q"};
  // The snapshots are filled by position: recording, capturing names, preview exists, agent mode,
  // preference, display names. The two flags are adjacent, so swapping them in the struct would
  // still compile and change what the rows mean.
  const struct {
    const char* name;
    TraySnapshot state;
    std::string menu;
  } cases[] = {
      {"idle", {{}, {}, false, false, "auto", displays},
       "tray_show_window=Show Main Widget\n-\n" + kDisplays + "\n-\ntray_quit=Quit"},
      {"subject and beat", {full, {}, true, false, "auto", displays},
       "tray_rec_summary=● Recording Writing the report\ntray_rec_where=on Display 1\n"
       "tray_rec_beat=Now: Saving the draft\ntray_rec_mouse=Your mouse is in use by the agent\n-\n"
       "tray_stop_recording=Stop Recording\ntray_show_preview=Show Recording Preview\n-\n"
       "tray_show_window=Show Main Widget\n-\n" + kDisplays + "\n-\ntray_quit=Quit"},
      {"no subject, no preview", {bare, {}, false, false, "auto", displays},
       "tray_rec_summary=● Recording on Display 1\ntray_rec_mouse=Your mouse is free — the agent is not using it\n-\n"
       "tray_stop_recording=Stop Recording\n-\ntray_show_window=Show Main Widget\n-\n" + kDisplays + "\n-\ntray_quit=Quit"},
      {"one capturing editor", {{}, {"Demo"}, false, false, "auto", displays},
       "tray_capture_summary=Framewell is capturing Demo\n-\ntray_show_window=Show Main Widget\n-\n" + kDisplays +
           "\n-\ntray_quit=Quit"},
      {"three capturing editors", {{}, {"A", "B", "C"}, false, false, "auto", displays},
       "tray_capture_summary=Framewell is capturing 3 projects\ntray_capture_plate_0=A\ntray_capture_plate_1=B\n"
       "tray_capture_plate_2=C\n-\ntray_show_window=Show Main Widget\n-\n" + kDisplays + "\n-\ntray_quit=Quit"},
      {"recording and capturing", {bare, {"A", "B"}, false, false, "auto", displays},
       "tray_rec_summary=● Recording on Display 1\ntray_rec_mouse=Your mouse is free — the agent is not using it\n-\n"
       "tray_stop_recording=Stop Recording\n-\ntray_capture_summary=Framewell is capturing 2 projects\n"
       "tray_capture_plate_0=A\ntray_capture_plate_1=B\n-\ntray_show_window=Show Main Widget\n-\n" + kDisplays +
           "\n-\ntray_quit=Quit"},
      {"agent mode", {{}, {}, false, true, "auto", displays}, kDisplays + "\n-\ntray_quit=Quit"},
      {"second display chosen", {{}, {}, false, true, "1", displays},
       "[Agent Display: tray_pref_auto=Auto (agent decides)|tray_pref_virtual=Virtual Display|"
       "tray_pref_display_0=Built-in|tray_pref_display_1=✓ DELL U2720Q]\n-\ntray_quit=Quit"},
      {"chosen display gone", {{}, {}, false, true, "1", {"Built-in"}},
       "[Agent Display: tray_pref_auto=Auto (agent decides)|tray_pref_virtual=Virtual Display|"
       "tray_pref_display_0=Built-in]\n-\ntray_quit=Quit"},
  };
  for (const auto& c : cases) EXPECT_EQ(outline(build_tray_menu(c.state)), c.menu) << c.name;
}

// Recording takes precedence: with two capturing names and `recording` true, the names leave no
// trace in the text.
TEST(TrayMenu, TooltipFollowsRecordingThenCapturing) {
  EXPECT_EQ(tray_tooltip(false, {}), "Framewell");
  EXPECT_EQ(tray_tooltip(false, {"Demo"}), "Framewell is capturing Demo");
  EXPECT_EQ(tray_tooltip(false, {"A", "B", "C"}), "Framewell is capturing 3 projects");
  EXPECT_EQ(tray_tooltip(true, {"A", "B"}), "Framewell is recording");
}

TEST(TrayIcon, TemplateZeroesColourAndBadgeDrawsTheDisc) {
  const auto glyph = decode_tray_glyph();
  // Stops the test here when there is no glyph, since the lines below dereference the optional.
  ASSERT_TRUE(glyph);
  ASSERT_EQ(glyph->width, 64u);
  ASSERT_EQ(glyph->height, 64u);
  // Gives a pointer to a pixel's four bytes inside the image's own buffer, so the image must
  // outlive it. For (49, 49) in a 64-wide image the offset is (49 * 64 + 49) * 4 = 12740.
  const auto at = [](const TrayIconImage& img, int x, int y) { return &img.rgba[(y * img.width + x) * 4]; };

  const auto tmpl = tray_template_rendering(*glyph);
  EXPECT_TRUE(tmpl.is_template);
  // Guards against a fully transparent glyph, which would pass the loop's checks without showing
  // anything.
  bool any_opaque = false;
  for (std::size_t i = 0; i < tmpl.rgba.size(); i += 4) {
    // The OR of the three colour bytes is 0 only if each of them is 0.
    ASSERT_EQ(tmpl.rgba[i] | tmpl.rgba[i + 1] | tmpl.rgba[i + 2], 0) << "pixel " << i / 4;
    ASSERT_EQ(tmpl.rgba[i + 3], glyph->rgba[i + 3]);
    any_opaque |= tmpl.rgba[i + 3] != 0;
  }
  EXPECT_TRUE(any_opaque);

  const auto badge = tray_badge_rendering(*glyph);
  EXPECT_FALSE(badge.is_template);
  const std::uint8_t red[] = {255, 59, 48, 255};
  // Radius 10 around (49, 49): the rim points are in, one step beyond them is the glyph's own.
  for (auto [x, y] : {std::pair{49, 49}, {39, 49}, {59, 49}, {49, 39}, {49, 59}, {56, 56}}) {
    // Four bytes are compared, so the disc must be fully opaque as well as red.
    EXPECT_EQ(std::memcmp(at(badge, x, y), red, 4), 0) << x << "," << y;
  }
  // (57, 57) is 8 right of and 8 below the centre: 64 + 64 = 128 exceeds 10 * 10 = 100, so it
  // keeps the glyph's pixel. (56, 56) gives 49 + 49 = 98 and is painted.
  for (auto [x, y] : {std::pair{38, 49}, {60, 49}, {49, 60}, {57, 57}, {10, 10}}) {
    EXPECT_EQ(std::memcmp(at(badge, x, y), at(*glyph, x, y), 4), 0) << x << "," << y;
  }

  EXPECT_TRUE(tray_icon_for(false, false)->is_template);
  EXPECT_FALSE(tray_icon_for(true, false)->is_template);
  EXPECT_FALSE(tray_icon_for(false, true)->is_template);
}

// The image starts as all zeros, so an alpha of 255 marks a painted pixel and the test can find
// the disc by alpha alone.
TEST(TrayIcon, BadgeClipsAtTheEdgesOfASmallImage) {
  TrayIconImage tiny{4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 0), false};
  const auto badge = tray_badge_rendering(tiny);  // centre (3, 3), radius 0
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(badge.rgba[(y * 4 + x) * 4 + 3], x == 3 && y == 3 ? 255 : 0) << x << "," << y;
  }
}

// Notes each callback as a word in `calls`. The callbacks capture `this`, so the recorder must
// stay in place and outlive the actions it hands out.
struct Recorder {
  std::vector<std::string> calls;
  TrayActions actions() {
    TrayActions a;
    a.exit_app = [this] { calls.push_back("exit"); };
    a.show_main_window = [this] { calls.push_back("show"); };
    a.hide_main_window = [this] { calls.push_back("hide"); };
    a.show_agent_preview = [this] { calls.push_back("preview"); };
    a.stop_recording_async = [this] { calls.push_back("stop"); };
    // Reading the preference inside the callback proves the order: "refresh:virtual" can appear
    // only if the new value was stored before the refresh.
    a.refresh_tray = [this] { calls.push_back("refresh:" + tray_capture_target_preference()); };
    return a;
  }
};

// Ids must match in full, so "tray_quit" with a trailing space does nothing. What follows
// "tray_pref_display_" becomes the preference: "tray_pref_display_1" stores "1".
TEST(TrayMenuEvents, ActOnExactIdsAndSetThePreference) {
  const struct {
    const char* id;
    std::vector<std::string> calls;
    std::string preference;
  } cases[] = {
      {"tray_quit", {"exit"}, "auto"},
      {"tray_show_window", {"show"}, "auto"},
      {"tray_show_preview", {"preview"}, "auto"},
      {"tray_stop_recording", {"stop"}, "auto"},
      {"tray_pref_virtual", {"refresh:virtual"}, "virtual"},
      {"tray_pref_display_1", {"refresh:1"}, "1"},
      {"tray_pref_display_", {"refresh:"}, ""},
      {"tray_pref_auto", {"refresh:auto"}, "auto"},
      {"tray_pref_displa", {}, "auto"},
      {"tray_capture_plate_0", {}, "auto"},
      {"tray_quit ", {}, "auto"},
  };
  for (const auto& c : cases) {
    // The preference outlives a row, so each row starts again from "auto" and does not depend on
    // the one before.
    set_tray_capture_target_preference("auto");
    Recorder r;
    handle_tray_menu_event(c.id, r.actions());
    EXPECT_EQ(r.calls, c.calls) << c.id;
    EXPECT_EQ(tray_capture_target_preference(), c.preference) << c.id;
  }
  set_tray_capture_target_preference("auto");
}

// A minimized preview wins over both the main window and agent mode. A preview that is not
// minimized changes nothing, and the click toggles the main window as usual. The state's flags are
// given by position: preview exists, preview minimized, agent mode, main exists, main visible.
TEST(TrayIconClick, LeftReleaseTogglesMainOrShowsTheMinimizedPreview) {
  const struct {
    const char* name;
    TrayButton button;
    bool released;
    TrayClickState state;
    std::vector<std::string> calls;
  } cases[] = {
      {"visible main hides", TrayButton::Left, true, {false, false, false, true, true}, {"hide"}},
      {"hidden main shows", TrayButton::Left, true, {false, false, false, true, false}, {"show"}},
      {"press ignored", TrayButton::Left, false, {false, false, false, true, true}, {}},
      {"right ignored", TrayButton::Right, true, {false, false, false, true, true}, {}},
      {"no main", TrayButton::Left, true, {false, false, false, false, false}, {}},
      {"minimized preview", TrayButton::Left, true, {true, true, false, true, true}, {"preview"}},
      {"preview shown", TrayButton::Left, true, {true, false, false, true, true}, {"hide"}},
      {"agent mode", TrayButton::Left, true, {false, false, true, true, false}, {}},
      {"agent mode, minimized preview", TrayButton::Left, true, {true, true, true, true, false}, {"preview"}},
  };
  for (const auto& c : cases) {
    // A fresh recorder for each row, so an empty expected list means that this click called
    // nothing.
    Recorder r;
    handle_tray_icon_click(c.button, c.released, c.state, r.actions());
    EXPECT_EQ(r.calls, c.calls) << c.name;
  }
}

}  // namespace
}  // namespace fw::shell
