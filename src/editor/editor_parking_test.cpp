/*
 * Drives the park transaction through the fixture's shell and host, with editor-1 as the open
 * editor and 1 as its token. Results are read from the returned text, the window table, the parked
 * entry and the shell's log. Waits are measured on the shell's own clock, now_ms. Cases that need
 * an unusual state write host fields or insert entries directly, then check what a refusal or
 * recovery left standing.
 */
#include "editor/editor_parking.h"

#include <gtest/gtest.h>

#include "editor/parking_test_fixture.h"

namespace fw::editor {
namespace {

using json::Value;

using Parking = ParkingFixture;

TEST_F(Parking, PrepareLaysTheShellOverTheEditorAndThenHidesIt) {
  const auto p = prepare();
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, "parked-editor-1");
  const auto& shell_window = shell.windows.at("parked-editor-1");
  EXPECT_FALSE(shell_window.web_view);
  EXPECT_TRUE(shell_window.visible);
  EXPECT_EQ(shell_window.spec.title, "Clip");
  EXPECT_EQ(shell_window.spec.x, 100);
  EXPECT_EQ(shell_window.spec.width, 1400);
  EXPECT_EQ(host.pictures.at("parked-editor-1"), "64x32");
  EXPECT_FALSE(shell.windows.at("editor-1").visible);
  // The shell is shown before the editor goes out of sight.
  const auto shown = std::find(shell.log.begin(), shell.log.end(), "show parked-editor-1");
  const auto hidden = std::find(shell.log.begin(), shell.log.end(), "hide editor-1");
  EXPECT_LT(shown, hidden);

  const auto e = entry();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->park_token, 1u);
  EXPECT_EQ(e->editor_label, "editor-1");
  EXPECT_EQ(e->payload, (Value{{"type", "recording"}}));
  EXPECT_TRUE(e->source_hidden);
  EXPECT_FALSE(e->focus_armed);
  EXPECT_FALSE(host.focusable.contains("parked-editor-1"));

  // A repeat with the same token answers the same shell and changes nothing.
  shell.log.clear();
  // The early return for a matching, unarmed entry comes before capture and hide, which is why the
  // log stays empty.
  EXPECT_EQ(prepare(), p);
  EXPECT_TRUE(shell.log.empty());
}

TEST_F(Parking, DeferralsComeFirst) {
  shell.add_window("render-window-2");
  // Both pairs get the export error: "main" with token "x" would fail the label check, but the
  // export check runs first in prepare and in park.
  for (const auto& [label, token] : {std::pair{"editor-1", "1"}, std::pair{"main", "x"}}) {
    EXPECT_EQ(prepare(label, token).error(), "editor parking deferred: an export is running");
    EXPECT_EQ(park(label, token, false).error(), "editor parking deferred: an export is running");
  }
  shell.windows.erase("render-window-2");

  const std::string active =
      "editor parking deferred: Framewell is active without another managed window focused; a native dialog or "
      "sheet may own focus";
  host.app_active = true;
  // The focus is on the editor being parked, which the search for another focused window skips, so
  // the active application defers the park.
  host.focused = "editor-1";
  EXPECT_EQ(prepare().error(), active);
  EXPECT_FALSE(open("parked-editor-1"));
  host.active_error = "timed out inspecting macOS application focus: timed out waiting on channel";
  EXPECT_EQ(prepare().error(), *host.active_error);
  // Another window of the application has the focus: the application is not asked.
  host.focused = "main";
  // active_error is still set here; prepare succeeds because the focus on "main" ends the check
  // before the application is queried.
  EXPECT_TRUE(prepare());
}

TEST_F(Parking, PrepareGoesOnWithTheApplicationInTheBackground) {
  host.focused.reset();
  host.app_active = false;
  EXPECT_TRUE(prepare());
}

// Each row spoils one condition of a successful prepare and names the exact error. The rows follow
// the order of the checks in prepare: label, open window, token, existing shell, capture, focus
// after the capture, geometry.
TEST_F(Parking, PrepareRefusals) {
  struct Case {
    const char* what;
    std::function<void(Parking&)> setup;
    std::string label, token, error;
  };
  const std::vector<Case> cases = {
      {"leading zero", [](Parking&) {}, "editor-01", "1", "refusing non-editor window label 'editor-01'"},
      {"zero", [](Parking&) {}, "editor-0", "1", "refusing non-editor window label 'editor-0'"},
      {"a shell's label", [](Parking&) {}, "parked-editor-1", "1",
       "refusing non-editor window label 'parked-editor-1'"},
      {"not open", [](Parking&) {}, "editor-9", "9", "editor window 'editor-9' is not open"},
      {"another token", [](Parking&) {}, "editor-1", "7", "stale editor teardown token for 'editor-1'"},
      {"an entry of another transaction",
       [](Parking& t) {
         ParkedEditorState s;
         s.park_token = 99, s.editor_label = "editor-1";
         t.host.create_plain_window({"parked-editor-1", "Clip"});
         t.system.parked_states.insert("parked-editor-1", s);
       },
       "editor-1", "1", "parked editor shell 'parked-editor-1' already belongs to another transaction"},
      {"a committed entry",
       [](Parking& t) {
         ParkedEditorState s;
         // Label and token match here, so focus_armed alone causes the refusal.
         s.park_token = 1, s.editor_label = "editor-1", s.focus_armed = true;
         t.host.create_plain_window({"parked-editor-1", "Clip"});
         t.system.parked_states.insert("parked-editor-1", s);
       },
       "editor-1", "1", "parked editor shell 'parked-editor-1' already belongs to another transaction"},
      {"capture fails", [](Parking& t) { t.host.capture_error = "editor freeze-frame capture was blank"; },
       "editor-1", "1", "editor freeze-frame capture was blank"},
      {"focus returned during the capture",
       [](Parking& t) {
         // The focus is set from the start, yet the first check passes, because it skips the
         // editor itself and the application is inactive. Only the look after the capture catches
         // it.
         t.host.focused = "editor-1";
         t.host.app_active = false;
       },
       "editor-1", "1", "editor parking cancelled because focus returned during capture"},
      {"geometry fails", [](Parking& t) { t.host.geometry_error = "failed to read editor size: gone"; }, "editor-1",
       "1", "failed to read editor size: gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell.windows.erase("parked-editor-1");
    system.parked_states.clear();
    host.capture_error.reset(), host.geometry_error.reset(), host.focused.reset();
    host.app_active = false;
    c.setup(*this);
    const bool shell_before = open("parked-editor-1");
    EXPECT_EQ(prepare(c.label, c.token).error(), c.error);
    EXPECT_TRUE(shell.windows.at("editor-1").visible);  // the editor stays in sight
    // Compared with the state after setup, as two rows put up a shell of their own that must
    // survive the refusal.
    EXPECT_EQ(open("parked-editor-1"), shell_before);     // nothing built is left behind
  }
}

TEST_F(Parking, ParkClosesTheEditorThenArmsTheShell) {
  ASSERT_TRUE(prepare());
  const auto p = park();
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, "parked-editor-1");
  EXPECT_FALSE(open("editor-1"));
  EXPECT_TRUE(open("parked-editor-1"));
  EXPECT_TRUE(host.focusable.contains("parked-editor-1"));
  EXPECT_TRUE(entry()->focus_armed);
  EXPECT_FALSE(system.registries.instance_tokens.get("editor-1"));
  EXPECT_FALSE(shell.windows.at("main").visible);  // the shell stands in for the editor
}

// Without the page's acknowledgement the editor stays until at least 10,000 ms have passed. That
// is within the release wait of 520 x 25 = 13,000 ms, so the park still commits.
TEST_F(Parking, AParkWithoutAcknowledgementWaitsForTheTeardownTimeout) {
  ASSERT_TRUE(prepare());
  const std::uint64_t start = shell.now_ms;
  const auto p = park("editor-1", "1", false);
  ASSERT_TRUE(p) << p.error();
  EXPECT_GE(shell.now_ms - start, 10000u);
  EXPECT_TRUE(entry()->focus_armed);
}

TEST_F(Parking, ParkRefusalsByState) {
  // None: no shell.
  EXPECT_EQ(park().error(), "parked editor window 'parked-editor-1' is not open");
  // Preparing: the shell stands but the editor is not hidden yet.
  ParkedEditorState s;
  // Label, token and frame size are valid, which leaves the unset source_hidden as the reason for
  // the refusal.
  s.park_token = 1, s.editor_label = "editor-1", s.freeze_frame_size = std::pair{64ull, 32ull};
  ASSERT_TRUE(create_parked_shell(host, system.parked_states, "parked-editor-1", s, host.frame));
  EXPECT_EQ(park().error(), "parked editor 'parked-editor-1' is not a valid prepared freeze-frame shell");
  EXPECT_TRUE(open("editor-1"));
  // Another token than the transaction's.
  system.parked_states.update("parked-editor-1", [](ParkedEditorState& e) {
    // The editor now counts as hidden, so the token, 5 against the caller's 1, is what makes park
    // refuse.
    e.source_hidden = true;
    e.park_token = 5;
  });
  EXPECT_EQ(park().error(), "parked editor 'parked-editor-1' is not a valid prepared freeze-frame shell");
  EXPECT_TRUE(open("editor-1"));
}

// The label is still well formed, so both calls get as far as the open check and stop there,
// before the token is looked at.
TEST_F(Parking, AfterParkTheCommandsFindNoEditor) {
  park_fully();
  EXPECT_EQ(prepare().error(), "editor window 'editor-1' is not open");
  EXPECT_EQ(park().error(), "editor window 'editor-1' is not open");
}

TEST_F(Parking, AnEditorThatNeverGoesIsGivenBack) {
  ASSERT_TRUE(prepare());
  // The window ignores the close, so all 520 waits of 25 ms pass, at least 13,000 ms, and recovery
  // takes the branch that shows the editor and removes entry and shell.
  shell.windows.at("editor-1").closes = false;
  const std::uint64_t start = shell.now_ms;
  EXPECT_EQ(park().error(), "timed out waiting for editor 'editor-1' to release its WebView and native window");
  EXPECT_GE(shell.now_ms - start, 13000u);
  EXPECT_TRUE(shell.windows.at("editor-1").visible);
  EXPECT_FALSE(open("parked-editor-1"));
  EXPECT_FALSE(entry());
}

TEST_F(Parking, AShellThatCannotBeArmedIsArmedAnywayOnceTheEditorIsGone) {
  ASSERT_TRUE(prepare());
  // The error hits make_focusable in the commit and again in recovery, which ignores it and still
  // sets focus_armed because the shell window is open.
  host.arm_error = "window 'parked-editor-1' is not open";
  EXPECT_EQ(park().error(), "failed to arm parked editor focus: window 'parked-editor-1' is not open");
  EXPECT_FALSE(open("editor-1"));
  ASSERT_TRUE(entry());
  EXPECT_TRUE(entry()->focus_armed);
  // Focus reaches it (here through focus-or-resume's road), and the editor comes back.
  host.focus("parked-editor-1");
  shell.run_until(shell.now_ms + 100);
  EXPECT_TRUE(open("editor-1"));
  EXPECT_FALSE(open("parked-editor-1"));
}

TEST_F(Parking, ParkUnderTheFocusAsksForTheResumeItself) {
  ASSERT_TRUE(prepare());
  // The shell holds the focus before it is armed; commit_park has to notice this and request the
  // resume. Token 2 below shows that the editor is a new instance.
  host.focused = "parked-editor-1";
  ASSERT_TRUE(park());
  shell.run_until(shell.now_ms + 100);
  EXPECT_TRUE(open("editor-1"));
  EXPECT_EQ(system.registries.instance_tokens.get("editor-1"), 2u);
}

TEST_F(Parking, CancelByState) {
  // None: the editor is shown, null.
  shell.hide_window("editor-1");
  EXPECT_TRUE(withdraw_prepared_park(system, "editor-1", 1));
  EXPECT_TRUE(shell.windows.at("editor-1").visible);
  // Prepared: back to none.
  ASSERT_TRUE(prepare());
  EXPECT_TRUE(withdraw_prepared_park(system, "editor-1", 1));
  EXPECT_TRUE(shell.windows.at("editor-1").visible);
  EXPECT_FALSE(open("parked-editor-1"));
  EXPECT_FALSE(entry());
  // An entry of another transaction, and a committed one.
  ParkedEditorState s;
  // These two refusals depend on the entry alone, so no shell window is put up. Token 7 fails the
  // token comparison; with token 1 the armed flag is reached.
  s.park_token = 7, s.editor_label = "editor-1";
  system.parked_states.insert("parked-editor-1", s);
  EXPECT_EQ(withdraw_prepared_park(system, "editor-1", 1).error(), "stale parked editor transaction for 'editor-1'");
  system.parked_states.update("parked-editor-1", [](ParkedEditorState& e) {
    e.park_token = 1;
    e.focus_armed = true;
  });
  EXPECT_EQ(withdraw_prepared_park(system, "editor-1", 1).error(), "parked editor 'parked-editor-1' is already committed");
  EXPECT_TRUE(entry());
}

// Withdrawing must remove both entry and shell, or the second prepare would return early or be
// refused instead of building a new shell.
TEST_F(Parking, ACancelledParkCanBePreparedAgain) {
  ASSERT_TRUE(prepare());
  ASSERT_TRUE(withdraw_prepared_park(system, "editor-1", 1));
  ASSERT_TRUE(prepare());
  EXPECT_TRUE(park());
}

}  // namespace
}  // namespace fw::editor
