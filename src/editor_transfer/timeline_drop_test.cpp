/*
 * Tests the whole path of a dropped selection against a fake shell with a virtual clock: search,
 * focus, repeated request, confirmation and clean-up. Each test starts a drop, moves the clock by
 * hand and looks at the emitted events and at the slot that receives the answer. The slot stays
 * empty while the drop is waiting, which lets a test tell "not answered yet" from an answer of
 * false or an error. The times are exact, so changing the repeat interval or the time limit means
 * changing the numbers here too.
 */
#include "editor_transfer/timeline_drop.h"

#include <gtest/gtest.h>

#include "editor_transfer/transfer_test_fixture.h"

namespace fw::editor_transfer {
namespace {

using json::Value;
using Dropped = std::optional<std::expected<bool, std::string>>;

// editor-1 (the source) at (100, 100) and editor-2 at (1000, 100), both ready for focusing; the
// drop point (950, 20) lies over editor-2 at (50, 20) of its content.
class TimelineDrop : public TransferTest {
 protected:
  void SetUp() override {
    // The two areas do not overlap: editor-1 covers x from 100 to 900 and editor-2 from 1000 to
    // 1400, so their stacking order never decides a hit.
    ready("editor-1", {100, 100, 800, 600}, 1);
    ready("editor-2", {1000, 100, 400, 300}, 2);
  }
  void ready(const std::string& label, PhysicalRect content, editor::EditorInstanceToken token) {
    windows.place(label, content).index = std::int64_t{1};
    make_ready(label, token);
  }
  // `id` is a JSON value rather than a string so that a test can pass one of the wrong type.
  static Value transfer(Value id, std::string source = "editor-1") {
    return Value{{"version", 1}, {"id", std::move(id)}, {"sourceWindow", std::move(source)}, {"itemCount", 2}};
  }
  // The default point is relative to editor-1's content: 100 + 950 and 100 + 20 give (1050, 120)
  // on the desktop, which is (50, 20) from editor-2's corner.
  std::shared_ptr<Dropped> drop(Value t, std::string caller = "editor-1", double x = 950, double y = 20) {
    auto slot = std::make_shared<Dropped>();
    drop_timeline_selection(system, std::move(caller), x, y, std::move(t), [slot](std::expected<bool, std::string> d) {
      // Checks in every test using this helper that the callback runs no more than once.
      ASSERT_FALSE(slot->has_value()) << "answered twice";
      *slot = std::move(d);
    });
    return slot;
  }
  std::vector<std::string> events_to(const std::string& label) const {
    std::vector<std::string> out;
    // The space after the label keeps "editor-1" from also matching a label such as "editor-10".
    for (const auto& e : shell.events)
      if (e.starts_with(label + " ")) out.push_back(e);
    return out;
  }
  std::expected<void, std::string> answer(const std::string& caller, const std::string& id,
                                          std::optional<std::string> error = std::nullopt) {
    auto done = complete_editor_import(system, caller, id, std::move(error));
    // Runs the work the answer has made ready, so a test can check the drop's result right after
    // this call.
    shell.run_ready();
    return done;
  }
};

TEST_F(TimelineDrop, TheTargetIsAskedAtOnceAndEvery500MsUntilItConfirms) {
  auto dropped = drop(transfer("t-1"));
  shell.run_until(0);
  // The object keys come out in alphabetical order, and the coordinates as floating-point numbers.
  const std::string expected =
      R"(editor-2 editor-receive-timeline-selection {"requestId":"t-1","transfer":{"id":"t-1","itemCount":2,"sourceWindow":"editor-1","version":1},"x":50.0,"y":20.0})";
  EXPECT_EQ(events_to("editor-2"), std::vector<std::string>{expected});
  // Requests go out at 0, 500 and 1000 ms, which makes three; the fourth would be due at 1500.
  shell.run_until(1499);
  EXPECT_EQ(events_to("editor-2"), std::vector<std::string>(3, expected));
  EXPECT_FALSE(dropped->has_value());
  EXPECT_TRUE(events_to("editor-1").empty());
  EXPECT_TRUE(answer("editor-2", "t-1"));
  ASSERT_TRUE(dropped->has_value());
  EXPECT_EQ(**dropped, true);
  EXPECT_FALSE(system.pending.contains("t-1"));
  shell.run_until(5000);
  EXPECT_EQ(events_to("editor-2").size(), 3u);  // no emission after the answer
  // Once the entry is gone, a repeated answer gets the same refusal as one from a foreign window.
  EXPECT_EQ(answer("editor-2", "t-1").error(), "Import response does not belong to this editor");
}

TEST_F(TimelineDrop, TheTargetsErrorTextIsTheAnswerUnchangedTheEmptyTextIncluded) {
  for (const std::string error : {"Choose a different editor.", ""}) {
    auto dropped = drop(transfer("t-err"));
    // Runs what is due without moving the clock, since the second round does not start from a
    // fresh shell.
    shell.run_until(shell.now_ms);
    EXPECT_TRUE(answer("editor-2", "t-err", error));
    ASSERT_TRUE(dropped->has_value());
    // For the empty text this is the check that matters: it must arrive as an error, not as a
    // success.
    ASSERT_FALSE(dropped->value().has_value());
    EXPECT_EQ(dropped->value().error(), error);
  }
}

// Another window's answer is refused and leaves the wait going; the empty id is an identity.
TEST_F(TimelineDrop, AForeignConfirmationIsRefusedAndTheEmptyIdIsAccepted) {
  auto dropped = drop(transfer(""));
  shell.run_until(0);
  // First the right id from the wrong window, then the right window with an unknown id; both get
  // the same text.
  EXPECT_EQ(answer("editor-1", "").error(), "Import response does not belong to this editor");
  EXPECT_EQ(answer("editor-2", "other").error(), "Import response does not belong to this editor");
  shell.run_until(600);
  EXPECT_FALSE(dropped->has_value());
  // One request at 0 ms and one at 500, so the refused answers neither stopped nor restarted the
  // repeats.
  EXPECT_EQ(events_to("editor-2").size(), 2u);
  EXPECT_TRUE(answer("editor-2", ""));
  EXPECT_EQ(**dropped, true);
}

TEST_F(TimelineDrop, NoAnswerWithin90SecondsEndsTheWait) {
  auto dropped = drop(transfer("t-late"));
  // One millisecond before the limit the drop must still be waiting.
  shell.run_until(89999);
  EXPECT_FALSE(dropped->has_value());
  shell.run_until(90000);
  ASSERT_TRUE(dropped->has_value());
  EXPECT_EQ(dropped->value().error(),
            "The editor has not confirmed the import. Check its timeline before trying again.");
  EXPECT_FALSE(system.pending.contains("t-late"));
  EXPECT_EQ(answer("editor-2", "t-late").error(), "Import response does not belong to this editor");
}

TEST_F(TimelineDrop, ClosingTheTargetEndsTheWaitWithin500Ms) {
  auto dropped = drop(transfer("t-close"));
  shell.run_until(700);
  shell.destroy("editor-2");
  // Exactly 500 ms after the window was destroyed at 700.
  shell.run_until(1200);
  ASSERT_TRUE(dropped->has_value());
  EXPECT_EQ(dropped->value().error(), "The destination editor closed");
  EXPECT_FALSE(system.pending.contains("t-close"));
}

// A second drop of the same id replaces the first's entry: the first ends as if the editor had
// closed, and its clean-up must leave the second's entry, which the confirmation then resolves.
TEST_F(TimelineDrop, ASecondWaitForTheSameIdKeepsItsEntryWhenTheFirstEnds) {
  auto first = drop(transfer("t-twice"));
  shell.run_until(600);
  auto second = drop(transfer("t-twice"));
  shell.run_until(700);
  // Only 100 ms after the second drop, the first has already ended with an error of its own.
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(first->value().error(), "The editor closed before confirming the import");
  EXPECT_FALSE(second->has_value());
  // Fails if the first wait removes the entry by id alone, without checking that it is still its
  // own.
  EXPECT_TRUE(system.pending.contains("t-twice"));
  EXPECT_TRUE(answer("editor-2", "t-twice"));
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ(**second, true);
}

TEST_F(TimelineDrop, ADropOverNothingOrIntoItsOwnWindowAnswersFalseAndEmitsNothing) {
  // On the desktop these are (110, 110) inside editor-1 itself, (900, 700) at its far corner and
  // (2100, 2100) beyond both windows.
  for (auto [x, y] : {std::pair{10.0, 10.0}, std::pair{800.0, 600.0}, std::pair{2000.0, 2000.0}}) {
    auto dropped = drop(transfer("t-none"), "editor-1", x, y);
    shell.run_all();
    ASSERT_TRUE(dropped->has_value());
    EXPECT_EQ(**dropped, false) << x;
  }
  EXPECT_TRUE(shell.events.empty());
  EXPECT_TRUE(shell.log.empty());  // nothing focused
}

TEST_F(TimelineDrop, RefusesSelectionsOfOtherWindowsAndWithoutIdentity) {
  struct Case {
    const char* caller;
    Value transfer;
    const char* error;
  };
  const char* not_ours = "Timeline selection does not belong to this editor";
  // The first three name their own caller as the source, so only the label check can refuse them.
  // The next three fail on the source: another window, a value that is not an object, and a field
  // that is not a string. The last two pass as owned and fail on the id, which is checked second.
  const Case cases[] = {
      {"editor-01", transfer("t", "editor-01"), not_ours},
      {"editor-0", transfer("t", "editor-0"), not_ours},
      {"main", transfer("t", "main"), not_ours},
      {"editor-1", transfer("t", "editor-2"), not_ours},
      {"editor-1", Value{1, 2}, not_ours},
      {"editor-1", Value{{"id", "t"}, {"sourceWindow", 1}}, not_ours},
      {"editor-1", Value{{"sourceWindow", "editor-1"}}, "Timeline selection has no identity"},
      {"editor-1", transfer(7), "Timeline selection has no identity"},
  };
  for (const auto& c : cases) {
    auto dropped = drop(c.transfer, c.caller);
    shell.run_all();
    ASSERT_TRUE(dropped->has_value()) << c.caller;
    ASSERT_FALSE(dropped->value().has_value()) << c.caller;
    EXPECT_EQ(dropped->value().error(), c.error) << c.caller << " " << json::write(c.transfer);
  }
}

// A parked target is resumed from its shell before the selection goes to the resumed window.
TEST_F(TimelineDrop, AParkedTargetIsResumedFirst) {
  // Takes away the open editor-2 that SetUp made, leaving only the parked shell at the same place.
  shell.windows.erase("editor-2");
  windows.geometry.erase("editor-2");
  windows.place("parked-editor-2", {1000, 100, 400, 300}, 1, false).index = std::int64_t{1};
  park("parked-editor-2", "editor-2");
  auto dropped = drop(transfer("t-park"));
  shell.run_until(0);
  ASSERT_FALSE(resumes.empty());
  // The resume request names the shell's label, not that of the editor it holds.
  EXPECT_EQ(resumes.front(), "parked-editor-2");
  // The resumed instance appears; the next attempt finds it focused and ready.
  windows.place("editor-2", {1000, 100, 400, 300}).index = std::int64_t{1};
  // A new token, since the resumed window is another instance than the one SetUp registered with
  // 2.
  make_ready("editor-2", 3);
  shell.run_until(200);
  // The selection goes to the editor's own label, and only once the resumed window is ready.
  ASSERT_EQ(events_to("editor-2").size(), 1u);
  EXPECT_TRUE(answer("editor-2", "t-park"));
  EXPECT_EQ(**dropped, true);
}

}  // namespace
}  // namespace fw::editor_transfer
