/*
 * Drives the resume of a parked editor from the click to the page's final call, on fakes for the
 * shell and the host with virtual time. Each fixture test starts with "editor-1" fully parked,
 * triggers a resume, lets time run and then checks windows, registry records and log lines.
 * Nothing spawned or delayed runs until a test advances the clock. The last test needs no fixture
 * and checks which editors are asked to park.
 */
#include "editor/editor_resume.h"

#include <gtest/gtest.h>

#include "editor/live_editor_limit.h"
#include "editor/parking_test_fixture.h"

namespace fw::editor {
namespace {

using json::Value;

class Resume : public ParkingFixture {
 public:
  // The log is cleared after parking, so a test finds only what the resume itself wrote.
  void SetUp() override {
    ParkingFixture::SetUp();
    park_fully();
    shell.log.clear();
  }
  // Runs the tasks and timers of the next `ms` of virtual time.
  void run_for(std::uint64_t ms) { shell.run_until(shell.now_ms + ms); }
  // Both halves matter: the editor is back and its shell is gone. During a resume the two windows
  // may exist together.
  bool resumed() { return open("editor-1") && !open("parked-editor-1"); }
  std::vector<std::string> lines_for(const std::string& label) {
    std::vector<std::string> out;
    // The brackets make the match exact, so lines for "parked-editor-1" are not taken for lines of
    // "editor-1".
    for (const auto& line : shell.log_lines)
      if (line.find("[" + label + "]") != std::string::npos) out.push_back(line);
    return out;
  }
};

TEST_F(Resume, AClickRebuildsTheEditorInPlaceWithANewToken) {
  host.click("parked-editor-1");
  run_for(10);
  ASSERT_TRUE(resumed());
  const auto& w = shell.windows.at("editor-1");
  EXPECT_EQ(w.spec.url, "index.html?window=editor&editorId=editor-1&resuming=true");
  EXPECT_EQ(w.spec.title, "Clip");
  EXPECT_EQ(w.spec.x, 100);
  EXPECT_EQ(w.spec.y, 80);
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(host.pictures.at("editor-1"), "64x32");  // the shell's picture, laid over the new editor
  // The parked instance had token 1, and the resumed one draws the next number although its label
  // stays the same.
  EXPECT_EQ(system.registries.instance_tokens.get("editor-1"), 2u);
  EXPECT_EQ(system.registries.resume_frames.get("editor-1"), 2u);
  EXPECT_EQ(system.registries.payloads.copy("editor-1"), (Value{{"type", "recording"}}));
  EXPECT_FALSE(entry());
  // The next editor opened gets a number after the resumed token: no token is given twice.
  EXPECT_EQ(open_editor(), "editor-3");

  // The page completes: the picture goes, the click comes back once.
  EXPECT_EQ(complete_editor_window_resume(system, "editor-1", "1").error(), "stale editor teardown token for 'editor-1'");
  // The refused call with the old token took nothing away, so the right token still gets the
  // click.
  const auto answer = complete_editor_window_resume(system, "editor-1", "2");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(json::write(*answer), R"({"clientX":120.5,"clientY":40.0})");
  EXPECT_FALSE(host.pictures.contains("editor-1"));
  EXPECT_FALSE(system.registries.resume_frames.get("editor-1"));
  EXPECT_EQ(complete_editor_window_resume(system, "editor-1", "2"), Value(nullptr));
  EXPECT_TRUE(shell.log_lines.empty());
}

TEST_F(Resume, CompleteRefusalsAndNulls) {
  EXPECT_EQ(complete_editor_window_resume(system, "parked-editor-1", "1").error(),
            "refusing non-editor window label 'parked-editor-1'");
  EXPECT_EQ(complete_editor_window_resume(system, "editor-1", "1").error(), "editor window 'editor-1' is not open");
  // An editor that was never resumed: null.
  ASSERT_EQ(open_editor(), "editor-2");
  // The token is valid here, since "editor-2" was opened with number 2, but there is no frame
  // record, hence null.
  EXPECT_EQ(complete_editor_window_resume(system, "editor-2", "2"), Value(nullptr));
  // A failure to uncover keeps the resume frame, so the page may call again.
  host.click_point.reset();
  host.click("parked-editor-1");
  run_for(10);
  ASSERT_TRUE(resumed());
  host.remove_result = 0;
  // Number 2 went to the editor opened above, so the resumed instance holds token 3.
  EXPECT_EQ(complete_editor_window_resume(system, "editor-1", "3").error(), "failed to remove native editor freeze frame");
  host.remove_result = 1;
  EXPECT_EQ(complete_editor_window_resume(system, "editor-1", "3"), Value(nullptr));  // no click recorded
  EXPECT_FALSE(system.registries.resume_frames.get("editor-1"));
}

TEST_F(Resume, RequestRefusals) {
  // A leading zero, the number 0, a missing number and the wrong prefix are all refused before any
  // entry is looked up.
  for (const char* label : {"parked-editor-01", "parked-editor-0", "editor-1", "parked-editor-"})
    EXPECT_EQ(request_parked_editor_resume(system, label).error(),
              fmt::format("refusing non-parked-editor window label '{}'", label));
  EXPECT_EQ(request_parked_editor_resume(system, "parked-editor-5").error(),
            "parked editor window 'parked-editor-5' is not open");
  system.parked_states.update("parked-editor-1", [](ParkedEditorState& s) { s.focus_armed = false; });
  EXPECT_EQ(request_parked_editor_resume(system, "parked-editor-1").error(),
            "parked editor 'parked-editor-1' is still parking");
  // A request while one is running starts nothing more.
  system.parked_states.update("parked-editor-1", [](ParkedEditorState& s) {
    s.focus_armed = true;
    s.resume_requested = true;
  });
  EXPECT_TRUE(request_parked_editor_resume(system, "parked-editor-1"));
  // An idle shell proves that the second request, though it succeeded, spawned no task.
  EXPECT_TRUE(shell.idle());
}

TEST_F(Resume, TheLiveLimitDecidesWhenTheEditorComesBack) {
  // Three others: at once, four live after.
  for (const char* label : {"editor-2", "editor-3", "editor-4"}) ASSERT_EQ(open_editor(), label);
  host.click("parked-editor-1");
  run_for(10);
  EXPECT_TRUE(resumed());
  for (const auto& event : shell.events) EXPECT_EQ(event.find("editor-park-requested"), std::string::npos) << event;
  EXPECT_EQ(shell.web_view_labels(), (std::vector<std::string>{"editor-1", "editor-2", "editor-3", "editor-4", "main"}));
}

TEST_F(Resume, WithFourOthersTheLowestIsAskedToParkAndTheResumeWaits) {
  for (const char* label : {"editor-2", "editor-3", "editor-4", "editor-5"}) ASSERT_EQ(open_editor(), label);
  // Drops what opening the four editors emitted, so the comparison below covers the click alone.
  shell.events.clear();
  host.click("parked-editor-1");
  run_for(500);
  // Half a second holds about ten attempts, yet there is one event: the request asks, the attempts
  // do not. Of the four others only the lowest number must go.
  EXPECT_EQ(shell.events,
            std::vector<std::string>{R"(editor-2 editor-park-requested {"reason":"another-editor-needs-live-slot"})"});
  EXPECT_FALSE(open("editor-1"));
  EXPECT_TRUE(entry()->resume_requested);
  // editor-2 parks as asked; its slot frees the resume.
  shell.windows.erase("editor-2");
  run_for(100);
  EXPECT_TRUE(resumed());
}

TEST_F(Resume, TheOldWindowStillOpenDelaysTheResume) {
  // While this window is listed each attempt asks for a retry, so the shell stays open for the
  // whole second.
  shell.add_window("editor-1", false);  // the parked instance's window, not yet destroyed
  host.click("parked-editor-1");
  run_for(1000);
  EXPECT_TRUE(open("parked-editor-1"));
  shell.destroy("editor-1");
  run_for(100);
  EXPECT_TRUE(resumed());
}

TEST_F(Resume, FocusElsewhereEndsTheTaskSilently) {
  // The old window keeps the task retrying, which leaves time to move the focus before the resume
  // can finish.
  shell.add_window("editor-1", false);
  host.click("parked-editor-1");
  run_for(200);
  // The next attempt, at most 50 ms later, sees that the shell lost the focus, clears the flags
  // and sets no further timer.
  host.focused = "main";
  run_for(200);
  EXPECT_FALSE(entry()->resume_requested);
  EXPECT_TRUE(shell.idle());
  EXPECT_TRUE(lines_for("parked-editor-1").empty());
  // A new click starts a new resume.
  shell.destroy("editor-1");
  host.click("parked-editor-1");
  run_for(10);
  EXPECT_TRUE(resumed());
}

TEST_F(Resume, ABenchEditorResumesWithoutAClick) {
  // The request id in the payload marks a benchmark open, which lets an unfocused shell go on
  // after the application is activated and the shell focused.
  system.parked_states.update("parked-editor-1", [](ParkedEditorState& s) {
    s.payload = Value{{"type", "recording"}, {"benchOpenRequestId", "b-1"}};
  });
  ASSERT_TRUE(request_parked_editor_resume(system, "parked-editor-1"));
  run_for(10);
  EXPECT_TRUE(resumed());
  EXPECT_NE(std::find(shell.log.begin(), shell.log.end(), "activate"), shell.log.end());
  EXPECT_NE(std::find(shell.log.begin(), shell.log.end(), "focus parked-editor-1"), shell.log.end());
}

TEST_F(Resume, NoFreeSlotForSixtyFiveSecondsGivesUp) {
  for (const char* label : {"editor-2", "editor-3", "editor-4", "editor-5"}) ASSERT_EQ(open_editor(), label);
  host.click("parked-editor-1");
  // The limit is 1300 attempts at 50 ms, that is 65 s: at 64 s the request is still pending, at 66
  // s it has been given up.
  run_for(64000);
  EXPECT_TRUE(entry()->resume_requested);
  run_for(2000);
  EXPECT_EQ(lines_for("parked-editor-1"),
            std::vector<std::string>{"warn [parked-editor-1] Timed out waiting for the active editor WebView to retire"});
  EXPECT_FALSE(entry()->resume_requested);
  // Giving up costs the user nothing but the wait: the shell is still there for another click.
  EXPECT_TRUE(open("parked-editor-1"));
  EXPECT_FALSE(open("editor-1"));
}

TEST_F(Resume, AShellThatWillNotCloseIsDestroyed) {
  host.refuse_close.insert("parked-editor-1");
  host.click("parked-editor-1");
  run_for(10);
  // The resume counts as done although the shell refused to close; the entry is gone too, so
  // nothing is left to resume twice.
  EXPECT_TRUE(resumed());
  EXPECT_FALSE(entry());
  EXPECT_EQ(lines_for("parked-editor-1"),
            std::vector<std::string>{"warn [parked-editor-1] Failed to close parked shell after seamless resume; "
                                     "force-destroyed it instead: close refused"});
}

TEST_F(Resume, AFailedAttachRollsTheNewEditorBack) {
  // Zero tells the resume that the picture was not copied, which happens after the window is built
  // and so exercises the rollback.
  host.copy_result = 0;
  host.click("parked-editor-1");
  run_for(10);
  EXPECT_FALSE(open("editor-1"));
  EXPECT_TRUE(open("parked-editor-1"));
  EXPECT_FALSE(system.registries.instance_tokens.get("editor-1"));
  EXPECT_FALSE(system.registries.resume_frames.get("editor-1"));
  // Both flags must be back to false, or the next click would be answered as busy.
  EXPECT_FALSE(entry()->resume_requested);
  EXPECT_FALSE(entry()->resuming);
  EXPECT_EQ(lines_for("parked-editor-1"),
            std::vector<std::string>{"error [parked-editor-1] failed to attach parked freeze frame to 'editor-1': "
                                     "failed to copy native editor freeze frame"});
  // The next click tries again.
  host.copy_result = 1;
  host.focused.reset();
  host.click("parked-editor-1");
  run_for(10);
  EXPECT_TRUE(resumed());
}

TEST_F(Resume, ALateDestructionOfTheOldInstanceLeavesTheResumedOneAlone) {
  host.click("parked-editor-1");
  run_for(10);
  ASSERT_TRUE(resumed());
  // The records of instance 1 are removed by token only.
  EXPECT_FALSE(system.registries.instance_tokens.remove_label_token_if_current("editor-1", 1));
  EXPECT_FALSE(system.registries.resume_frames.remove_if_current("editor-1", 1));
  EXPECT_FALSE(system.registries.activation_clicks.remove_if_current("editor-1", 1));
  EXPECT_EQ(system.registries.instance_tokens.get("editor-1"), 2u);
}

// Five labels count as editors here: 1, 2, 4, 7 and 10. With a limit of 3 the two lowest are
// asked, and they are 1 and 2; sorted as text, "editor-10" would come before "editor-2".
TEST(LiveEditorLimit, AsksTheLowestNumbersInNumericOrder) {
  FakeEditorShell shell;
  for (const char* label : {"editor-10", "editor-2", "main", "editor-7", "editor-01", "parked-editor-3", "editor-1",
                            "editor-4"})
    shell.add_window(label, std::string_view(label) != "parked-editor-3");
  shell.windows.at("editor-7").visible = false;  // a hidden background editor counts
  enforce_live_editor_limit(shell);
  const std::string payload = R"({"reason":"another-editor-needs-live-slot"})";
  EXPECT_EQ(shell.events, (std::vector<std::string>{"editor-1 editor-park-requested " + payload,
                                                    "editor-2 editor-park-requested " + payload}));

  shell.events.clear();
  // Both editors must appear in the log: a failure for the first does not keep the second from
  // being asked.
  shell.emit_error = "window 'editor-1' shows no page of the application";
  enforce_live_editor_limit(shell);
  EXPECT_EQ(shell.log_lines,
            (std::vector<std::string>{"warn [editor-1] failed to request immediate editor parking: " + *shell.emit_error,
                                      "warn [editor-2] failed to request immediate editor parking: " + *shell.emit_error}));

  // "editor-04" is no editor label, so the count is exactly 3 and no one is asked to park.
  FakeEditorShell few;
  for (const char* label : {"editor-1", "editor-2", "editor-3", "editor-04"}) few.add_window(label);
  enforce_live_editor_limit(few);
  EXPECT_TRUE(few.events.empty());
}

}  // namespace
}  // namespace fw::editor
