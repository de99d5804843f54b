/*
 * Tests the token text rule, the close-state transitions, the label maps and the teardown commands
 * built on them. The first tests drive the types directly; the Handshake fixture adds a fake shell
 * and a whole EditorSystem, so that the order of checks and the exact error texts can be compared.
 * The fixture shares its close state with the registry, which lets a test move the state itself
 * and then see what a command did to it.
 */
#include "editor/editor_tokens.h"

#include <gtest/gtest.h>

#include "editor/editor_teardown_handshake.h"
#include "editor/fake_editor_shell.h"

namespace fw::editor {
namespace {

// The token text rule: sign and leading zeros are read, anything else is refused.
TEST(TokenText, ReadsDecimalWithOptionalPlusUpToU64) {
  // Covers both sides of the upper limit: 2^64 − 1 is read and the next number is refused. The
  // twenty nines overflow as well, though they have no more digits than the limit.
  const std::pair<const char*, std::optional<EditorInstanceToken>> cases[] = {
      {"7", 7},
      {"+7", 7},
      {"007", 7},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-7", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"7.0", std::nullopt},
      {"++7", std::nullopt},
      {"0x7", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_token_text(text), expected) << '"' << text << '"';
}

// Every transition of the close state moves only from its named state.
TEST(CloseState, TransitionsFollowTheTable) {
  // Beginning a release appears twice because the caller names the state it observed, and a wrong
  // observation must be refused even when a release could start from the real state.
  enum class Op { RequestTeardown, Cancel, ResetAfterFailedRequest, BeginReleaseIdle, BeginReleaseRequested, AllowClose };
  using S = CloseState;
  struct Case {
    S from;
    Op op;
    // The answer expected from the operation. Operations that return nothing are listed as true.
    bool changed;
    S to;
  };
  const Case cases[] = {
      {S::Idle, Op::RequestTeardown, true, S::TeardownRequested},
      {S::TeardownRequested, Op::RequestTeardown, false, S::TeardownRequested},
      {S::Releasing, Op::RequestTeardown, false, S::Releasing},
      {S::TeardownRequested, Op::Cancel, true, S::Idle},
      {S::Idle, Op::Cancel, false, S::Idle},
      {S::Releasing, Op::Cancel, false, S::Releasing},
      {S::CloseAllowed, Op::Cancel, false, S::CloseAllowed},
      {S::TeardownRequested, Op::ResetAfterFailedRequest, true, S::Idle},
      {S::Idle, Op::BeginReleaseIdle, true, S::Releasing},
      {S::TeardownRequested, Op::BeginReleaseIdle, false, S::TeardownRequested},
      {S::TeardownRequested, Op::BeginReleaseRequested, true, S::Releasing},
      {S::Idle, Op::BeginReleaseRequested, false, S::Idle},
      {S::Releasing, Op::BeginReleaseRequested, false, S::Releasing},
      {S::Releasing, Op::AllowClose, true, S::CloseAllowed},
  };
  // Each row gets a fresh state object, so no row depends on the one before.
  for (const auto& c : cases) {
    EditorCloseState state;
    // Reach `from` through the table itself.
    if (c.from == S::TeardownRequested) {
      ASSERT_TRUE(state.request_teardown());
    }
    if (c.from == S::Releasing) {
      ASSERT_TRUE(state.begin_release(S::Idle));
    }
    if (c.from == S::CloseAllowed) {
      // CloseAllowed is reached by way of Releasing, the same path a real release takes.
      ASSERT_TRUE(state.begin_release(S::Idle));
      state.allow_close();
    }
    // Confirms the set-up, so a broken transition on the way to `from` is not mistaken for a
    // failure of the operation under test.
    ASSERT_EQ(state.load(), c.from);
    // Stays true for the two operations without a result, which matches their rows.
    bool changed = true;
    switch (c.op) {
      case Op::RequestTeardown: changed = state.request_teardown(); break;
      case Op::Cancel: changed = state.cancel_teardown(); break;
      case Op::ResetAfterFailedRequest: state.reset_after_failed_request(); break;
      case Op::BeginReleaseIdle: changed = state.begin_release(S::Idle); break;
      case Op::BeginReleaseRequested: changed = state.begin_release(S::TeardownRequested); break;
      case Op::AllowClose: state.allow_close(); break;
    }
    // Checks the answer and the resulting state separately: an operation could report a refusal
    // and still have moved the state, or the reverse.
    EXPECT_EQ(changed, c.changed) << static_cast<int>(c.from) << " op " << static_cast<int>(c.op);
    EXPECT_EQ(state.load(), c.to) << static_cast<int>(c.from) << " op " << static_cast<int>(c.op);
  }
  EditorCloseState releasing;
  EXPECT_FALSE(releasing.begin_release(S::Releasing));  // only Idle or TeardownRequested may start it
  EXPECT_FALSE(releasing.begin_release(S::CloseAllowed));
}

// Plays the case the token guards against: cleanup for instance 1 arrives after instance 2 has
// taken over the label, and must leave the entry alone.
TEST(LabelTokenMap, RemovesOnlyWhileTheEntryHoldsTheToken) {
  LabelTokenMap map;
  map.set("editor-1", 1);
  EXPECT_FALSE(map.remove_label_token_if_current("editor-1", 2));
  EXPECT_EQ(map.get("editor-1"), 1u);
  map.set("editor-1", 2);  // a newer instance replaces the entry
  EXPECT_FALSE(map.remove_label_token_if_current("editor-1", 1));
  EXPECT_TRUE(map.remove_label_token_if_current("editor-1", 2));
  EXPECT_FALSE(map.get("editor-1"));
}

// After the refusal of 9 the entry must still hold 7: a refused registration neither replaces nor
// removes the pending one.
TEST(ResumeFrames, RefusesASecondTokenAndNamesTheFirst) {
  ResumeFrames frames;
  ASSERT_TRUE(frames.register_resume_frame("editor-3", 7));
  EXPECT_TRUE(frames.register_resume_frame("editor-3", 7));  // the same token: no change
  const auto refused = frames.register_resume_frame("editor-3", 9);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "editor 'editor-3' already has a pending resume for instance 7");
  EXPECT_TRUE(frames.holds("editor-3", 7));
}

// Member order matters: the system keeps a reference to the shell, so the shell is declared first
// and destroyed after it. All members exist before SetUp runs, so the state can be shared there.
class Handshake : public testing::Test {
 protected:
  // An open editor-7 whose instance token is 7, its close state Idle.
  void SetUp() override {
    shell.add_window("editor-7");
    system.registries.instance_tokens.set("editor-7", 7);
    // The registry and the fixture own the same state object, so a change made by a command shows
    // through `state`.
    system.registries.close_states.set("editor-7", CloseStateRecord{7, state});
  }
  FakeEditorShell shell;
  EditorSystem system{shell};
  std::shared_ptr<EditorCloseState> state = std::make_shared<EditorCloseState>();
};

TEST_F(Handshake, ValidationReadsTheTextThenCompares) {
  for (const char* text : {"7", "+7", "007"}) {
    const auto ok = validate_editor_instance_token(system.registries, "editor-7", text);
    ASSERT_TRUE(ok) << text;
    EXPECT_EQ(*ok, 7u);
  }
  // These texts fail in parsing, before any registry is read, so the error names no label.
  for (const char* text : {"", "+", "-7", " 7", "7 ", "7.0", "18446744073709551616"}) {
    const auto refused = validate_editor_instance_token(system.registries, "editor-7", text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), "invalid editor teardown token") << text;
  }
  EXPECT_EQ(validate_editor_instance_token(system.registries, "editor-7", "8").error(),
            "stale editor teardown token for 'editor-7'");
  // The text "8" is well formed, but this label has no entry, so the answer is "unavailable"
  // rather than "stale".
  EXPECT_EQ(validate_editor_instance_token(system.registries, "editor-8", "8").error(),
            "editor instance token 'editor-8' is unavailable");
  EXPECT_TRUE(is_current_editor_instance(system.registries, "editor-7", 7));
  EXPECT_FALSE(is_current_editor_instance(system.registries, "editor-7", 8));
  EXPECT_FALSE(is_current_editor_instance(system.registries, "editor-8", 7));
}

TEST_F(Handshake, CommandsCheckTheLabelThenTheWindowThenTheToken) {
  // A zero, a leading zero or a missing number makes the label invalid, unlike token text, where
  // "007" is read as 7.
  for (const char* label : {"main", "parked-editor-3", "editor-0", "editor-03", "editor-"}) {
    EXPECT_EQ(get_editor_teardown_token(system, label).error(),
              fmt::format("refusing non-editor window label '{}'", label));
    EXPECT_EQ(mark_editor_teardown_ready(system, label, "7").error(),
              fmt::format("refusing non-editor window label '{}'", label));
  }
  // A token entry without a window still answers "not open".
  system.registries.instance_tokens.set("editor-9", 9);
  EXPECT_EQ(get_editor_teardown_token(system, "editor-9").error(), "editor window 'editor-9' is not open");
  // The token 9 would match the entry, so this error shows that the window is checked before the
  // token.
  EXPECT_EQ(cancel_editor_teardown(system, "editor-9", "9").error(), "editor window 'editor-9' is not open");
  EXPECT_EQ(*get_editor_teardown_token(system, "editor-7"), "7");
  EXPECT_EQ(mark_editor_teardown_ready(system, "editor-7", "x").error(), "invalid editor teardown token");
  // The failed command above must leave no acknowledgement behind.
  EXPECT_FALSE(system.registries.teardown_ready.get("editor-7"));
}

TEST_F(Handshake, MarkTwiceKeepsOneEntryAndCancelRemovesIt) {
  ASSERT_TRUE(mark_editor_teardown_ready(system, "editor-7", "7"));
  // Another spelling of token 7: it parses to the same number and overwrites the entry with an
  // equal value.
  ASSERT_TRUE(mark_editor_teardown_ready(system, "editor-7", "+007"));
  EXPECT_EQ(system.registries.teardown_ready.get("editor-7"), 7u);
  EXPECT_EQ(state->load(), CloseState::Idle);  // marking leaves the close state alone
  // The close state is Idle here, so cancelling moves nothing there but still removes the
  // acknowledgement and succeeds.
  ASSERT_TRUE(cancel_editor_teardown(system, "editor-7", "7"));
  EXPECT_FALSE(system.registries.teardown_ready.get("editor-7"));
}

// Walks one state object through Idle, TeardownRequested and Releasing, cancelling in each. The
// middle cancel returns it to Idle, which is why the release can then begin from Idle.
TEST_F(Handshake, CancelAnswersNullInEveryStateButChangesOnlyARequestedTeardown) {
  ASSERT_TRUE(cancel_editor_teardown(system, "editor-7", "7"));
  EXPECT_EQ(state->load(), CloseState::Idle);
  ASSERT_TRUE(state->request_teardown());
  ASSERT_TRUE(cancel_editor_teardown(system, "editor-7", "7"));
  EXPECT_EQ(state->load(), CloseState::Idle);
  ASSERT_TRUE(state->begin_release(CloseState::Idle));
  ASSERT_TRUE(cancel_editor_teardown(system, "editor-7", "7"));
  EXPECT_EQ(state->load(), CloseState::Releasing);  // the release goes on
}

TEST_F(Handshake, CancelWithdrawsTheAcknowledgementEvenWhenTheCloseStateIsWrong) {
  system.registries.teardown_ready.set("editor-7", 7);
  // The record names instance 6 while the label's current token is 7, so token validation passes
  // and the later comparison with the record fails.
  system.registries.close_states.set("editor-7", CloseStateRecord{6, state});
  EXPECT_EQ(cancel_editor_teardown(system, "editor-7", "7").error(), "stale editor close state for 'editor-7'");
  EXPECT_FALSE(system.registries.teardown_ready.get("editor-7"));

  // The removal must name 6, the token the record holds; with 7 it would do nothing and the next
  // error would still be "stale".
  system.registries.close_states.remove_if_current("editor-7", 6);
  EXPECT_EQ(cancel_editor_teardown(system, "editor-7", "7").error(), "editor close state 'editor-7' is unavailable");
  // An acknowledgement of another instance stays.
  system.registries.teardown_ready.set("editor-7", 5);
  (void)cancel_editor_teardown(system, "editor-7", "7");
  // The command was validated for token 7, so its conditional removal finds 5 and leaves it. Its
  // result is ignored above because it still fails for want of a close-state record.
  EXPECT_EQ(system.registries.teardown_ready.get("editor-7"), 5u);
}

}  // namespace
}  // namespace fw::editor
