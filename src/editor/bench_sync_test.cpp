/*
 * Exercises the readiness test, the withdrawal of marks and both waits on a fake shell whose clock
 * moves only when a test runs it forward, so timeouts of 65 seconds pass at once. Tests play the
 * page's part by setting tokens and marks themselves. An Outcome stays empty until the done
 * callback fills it: an empty one means the wait is still going, and a filled one holds success or
 * the error. The second fixture adds a parked editor and records the resume requests made for it.
 */
#include "editor/bench_sync.h"

#include <gtest/gtest.h>

#include "editor/editor_resume.h"
#include "editor/fake_editor_shell.h"
#include "editor/fake_parking_host.h"

namespace fw::editor {
namespace {

using Outcome = std::optional<std::expected<void, std::string>>;

// Starts with editor-4 open under token 4 but not marked, so it is unready until a test marks it.
class BenchSync : public testing::Test {
 protected:
  void SetUp() override {
    shell.add_window("main");
    open_editor("editor-4", 4);
  }
  // The waits need both parts to see a live editor: an open window and a current instance token.
  void open_editor(const std::string& label, EditorInstanceToken token) {
    shell.add_window(label);
    system.registries.instance_tokens.set(label, token);
  }
  // The callback keeps a reference to the outcome, so the outcome must still exist whenever the
  // clock is run.
  WaitDone record(Outcome& outcome) {
    return [&outcome](std::expected<void, std::string> result) { outcome = std::move(result); };
  }
  // The clock is not moved here, so this shows only what is answered during the call itself; an
  // empty result means that a wait has begun.
  Outcome focus(std::string label) {
    Outcome outcome;
    focus_or_resume_editor(system, hooks, std::move(label), record(outcome));
    return outcome;
  }

  FakeEditorShell shell;
  EditorSystem system{shell};
  bool focused = true;
  std::vector<std::string> resumes;
  std::optional<std::string> resume_error;
  // Reads the flag at each call, so a test can change the focus while a wait is running.
  FocusHooks hooks{[this](std::string_view) { return focused; },
                   [this](std::string_view label) -> std::expected<void, std::string> {
                     resumes.emplace_back(label);
                     if (resume_error) return std::unexpected(*resume_error);
                     return {};
                   }};
};

TEST_F(BenchSync, ReadyNeedsTheCurrentTokensMarkNoPendingResumeAndFocusWhenAsked) {
  EditorRegistries& r = system.registries;
  EXPECT_FALSE(editor_instance_ready(r, "editor-4", true, true));  // no mark
  mark_bench_request_ready(r, "editor-4", 3);                      // an earlier instance's mark
  EXPECT_FALSE(editor_instance_ready(r, "editor-4", true, false));
  mark_bench_request_ready(r, "editor-4", 4);
  EXPECT_TRUE(editor_instance_ready(r, "editor-4", false, false));
  EXPECT_FALSE(editor_instance_ready(r, "editor-4", false, true));
  EXPECT_TRUE(editor_instance_ready(r, "editor-4", true, true));
  // The frame is registered under 9 while the instance token is 4: a pending frame blocks the
  // label whatever its token.
  ASSERT_TRUE(r.resume_frames.register_resume_frame("editor-4", 9));
  EXPECT_FALSE(editor_instance_ready(r, "editor-4", true, true));  // a resume is still pending
  r.resume_frames.remove_if_current("editor-4", 9);
  EXPECT_FALSE(editor_instance_ready(r, "editor-5", true, true));  // no token at all
}

TEST_F(BenchSync, FetchingThePayloadWithdrawsOnlyTheCurrentInstancesMark) {
  EditorRegistries& r = system.registries;
  mark_bench_request_ready(r, "editor-4", 4);
  withdraw_bench_ready_mark(r, "editor-4");
  EXPECT_FALSE(r.bench_ready.get("editor-4"));
  mark_bench_request_ready(r, "editor-4", 3);
  // The label's current token is 4 and the mark holds 3, so the removal does not apply.
  withdraw_bench_ready_mark(r, "editor-4");
  EXPECT_EQ(r.bench_ready.get("editor-4"), 3u);  // another instance's mark stays
  withdraw_bench_ready_mark(r, "editor-9");         // no token: nothing happens
}

TEST_F(BenchSync, TheListenerWaitSucceedsOnceMarkedAndRefusesOtherLabels) {
  Outcome outcome;
  wait_for_bench_sync_listener(system, "editor-4", record(outcome));
  shell.run_until(1000);
  EXPECT_FALSE(outcome);
  mark_bench_request_ready(system.registries, "editor-4", 4);
  // Setting the mark wakes nobody; the wait notices it at its next check, 50 ms later.
  shell.run_until(1050);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome);
  // The number must be at least 1 and have no leading zero, and the parked prefix is not accepted
  // here. The refusals arrive without running the clock.
  for (const char* label : {"main", "parked-editor-4", "editor-0", "editor-04"}) {
    Outcome refused;
    wait_for_bench_sync_listener(system, label, record(refused));
    EXPECT_EQ(refused->error(), fmt::format("refusing non-editor background window label '{}'", label));
  }
}

TEST_F(BenchSync, TheListenerWaitEndsWhenTheEditorClosesOrAfter1300Checks) {
  Outcome closed;
  wait_for_bench_sync_listener(system, "editor-4", record(closed));
  shell.run_until(500);
  shell.destroy("editor-4");
  // The closing, too, is noticed only at the next check.
  shell.run_until(550);
  EXPECT_EQ(closed->error(), "background editor 'editor-4' closed before BenchSync became ready");

  open_editor("editor-6", 6);
  Outcome timed_out;
  const std::uint64_t start = shell.now_ms;
  wait_for_bench_sync_listener(system, "editor-6", record(timed_out));
  // The limit is 1300 * 50 = 65000 ms after the start, so one millisecond earlier the wait must
  // still be open.
  shell.run_until(start + 1300 * 50 - 1);
  EXPECT_FALSE(timed_out);
  shell.run_until(start + 1300 * 50);
  EXPECT_EQ(timed_out->error(), "timed out waiting for background editor 'editor-6' BenchSync listener");
}

TEST_F(BenchSync, FocusShowsALiveEditorAndWaitsForItsMarkAndFocus) {
  focused = false;
  Outcome outcome;
  focus_or_resume_editor(system, hooks, "editor-4", record(outcome));
  mark_bench_request_ready(system.registries, "editor-4", 4);
  shell.run_until(500);
  EXPECT_FALSE(outcome);  // marked, not yet focused
  focused = true;
  shell.run_until(550);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome);
  EXPECT_EQ(shell.log.front(), "activate");
  EXPECT_EQ(shell.log[1], "show+focus editor-4");
  // An editor with an open window is shown directly and no resume is requested.
  EXPECT_TRUE(resumes.empty());
}

TEST_F(BenchSync, FocusOfAnUnreadyEditorTimesOutAfter1300Attempts) {
  Outcome outcome;
  const std::uint64_t start = shell.now_ms;
  focus_or_resume_editor(system, hooks, "editor-4", record(outcome));
  shell.run_until(start + 1300 * 50 - 1);
  EXPECT_FALSE(outcome);
  shell.run_until(start + 1300 * 50);
  // The label given and the target are the same here, so the text names editor-4 twice.
  EXPECT_EQ(outcome->error(),
            "timed out waiting for parked editor 'editor-4' to resume as 'editor-4' (another editor may still be active)");
}

TEST_F(BenchSync, FocusRefusesAndPassesOnTheResumeErrors) {
  EXPECT_EQ(focus("settings")->error(), "refusing non-editor window label 'settings'");
  EXPECT_EQ(shell.log.back(), "activate");  // activated first
  shell.activate_error = "failed to activate macOS application: gone";
  // The activation error is answered before the label or its window is looked at.
  EXPECT_EQ(focus("editor-4")->error(), "failed to activate macOS application: gone");
  shell.activate_error.reset();
  // No parked-shell host: the shell of a closed editor is not open.
  EXPECT_EQ(focus("editor-9")->error(), "parked editor window 'parked-editor-9' is not open");
  EXPECT_EQ(focus("parked-editor-9")->error(), "parked editor window 'parked-editor-9' is not open");
}

// Adds the shell window of parked editor-7 and its state, while editor-7 itself has no window, so
// focusing it has to go through the resume request.
class ParkedFocus : public BenchSync {
 protected:
  void SetUp() override {
    BenchSync::SetUp();
    system.parked_shells = &host;
    // The resume task itself is the resume module's; here the request only records its label.
    hooks.request_resume = [this](std::string_view label) -> std::expected<void, std::string> {
      resumed.emplace_back(label);
      return {};
    };
    shell.add_window("parked-editor-7", false);
    ParkedEditorState state;
    state.editor_label = "editor-7";
    // An armed state lets the resume go ahead; with false, the real request answers that the
    // editor is still parking.
    state.focus_armed = true;
    ASSERT_TRUE(system.parked_states.insert("parked-editor-7", state));
  }
  FakeParkingHost host{shell};
  std::vector<std::string> resumed;
};

TEST_F(ParkedFocus, AParkedEditorIsResumedThenFocusedOnceItsNewInstanceIsReady) {
  // Either label must lead to the same shell and the same target.
  for (const char* label : {"parked-editor-7", "editor-7"}) {
    resumed.clear();
    Outcome outcome;
    focus_or_resume_editor(system, hooks, label, record(outcome));
    // One request is made before the wait, and the attempts at 0, 50, 100, 150 and 200 ms each ask
    // again while editor-7 has no window.
    shell.run_until(shell.now_ms + 200);
    EXPECT_FALSE(outcome);
    // The resume is asked for again while the editor is not open.
    EXPECT_GE(resumed.size(), 2u) << label;
    EXPECT_EQ(resumed.front(), "parked-editor-7");
    // The resume task's window appears with a new token; a pending resume frame keeps it unready.
    open_editor("editor-7", 12);
    ASSERT_TRUE(system.registries.resume_frames.register_resume_frame("editor-7", 12));
    // Window, token, mark and focus are now all in place, so the pending frame alone holds the
    // wait back.
    mark_bench_request_ready(system.registries, "editor-7", 12);
    shell.run_until(shell.now_ms + 200);
    EXPECT_FALSE(outcome);
    system.registries.resume_frames.remove_if_current("editor-7", 12);
    shell.run_until(shell.now_ms + 50);
    ASSERT_TRUE(outcome) << label;
    EXPECT_TRUE(*outcome) << label;
    // Closes the editor and drops its token, so that the second label starts from a parked editor
    // again.
    shell.destroy("editor-7");
    system.registries.instance_tokens.remove_label_token_if_current("editor-7", 12);
  }
}

TEST_F(ParkedFocus, AParkNotYetCommittedOrAResumeUnderwayIsAnswered) {
  // Swaps the recording hook for the real request, whose answers depend on the parked state.
  hooks.request_resume = [this](std::string_view label) { return request_parked_editor_resume(system, label); };
  system.parked_states.update("parked-editor-7", [](ParkedEditorState& s) { s.focus_armed = false; });
  // The error comes back at once because the first request is made before any polling starts.
  EXPECT_EQ(focus("editor-7")->error(), "parked editor 'parked-editor-7' is still parking");
  system.parked_states.update("parked-editor-7", [](ParkedEditorState& s) {
    s.focus_armed = true;
    s.resume_requested = true;
  });
  EXPECT_FALSE(focus("editor-7"));  // waiting for the resume already requested
  // The request itself takes only the parked form of the label, while focusing accepts both.
  EXPECT_EQ(request_parked_editor_resume(system, "editor-7").error(),
            "refusing non-parked-editor window label 'editor-7'");
}

}  // namespace
}  // namespace fw::editor
