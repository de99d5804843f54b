// The preview's command over fakes: who may call it, the order of its checks, the mouse request's
// answers, and the reveal's fit, placement, restore and recording span.
#include "agent_preview/preview_actions.h"

#include <gtest/gtest.h>

#include "agent_preview/pointer_approval.h"
#include "external_action_driver/live_window_test_support.h"
#include "recording/session_state.h"

namespace fw::agent_preview {
namespace {

namespace ea = external_action;

// Size of the fake main display; the expected positions and the height limits in the reveal tests
// are worked out from it.
constexpr double kW = 1440, kH = 900;

// Fakes for the services, tied to one window list, one hand-off record and one clock, with
// switches for the faults a test wants. The lambdas capture `this`, so services must not outlive
// their rig. Each run builds new services, while the counters and the record stay in the rig and
// carry over from one command to the next.
struct Rig {
  ea::HumanHandoffState state;
  std::atomic<bool> active{false};
  ea::ExternalActionJobs jobs;
  std::vector<capture::CaptureTarget> windows = {
      ea::testing::live_window(7, 501, "Notes", "draft", CaptureArea{100, 120, 400, 300})};
  // Off by default, so a test has to ask for the user's press before an answer can pass.
  bool pressed = false;
  // When false, a placement is accepted and logged but the window's bounds stay as they were, so
  // the wait for its arrival fails.
  bool window_follows = true;
  std::optional<std::size_t> fail_from;  // placements from this one on fail
  bool vanish_after_move = false;
  std::int32_t reveal_status = 0;
  bool expanded = false, hidden = false;
  // `compact` counts placements with `expanded` false, which shows whether an answer shrank the
  // preview again.
  int shown = 0, spans = 0, compact = 0;
  std::vector<CaptureArea> placed;
  // The fake sleep advances this clock instead of pausing, so a wait made through the services
  // sees time pass without delaying the test.
  std::chrono::steady_clock::time_point mono{};

  PreviewActionServices services() {
    PreviewActionServices s;
    s.physical_gesture = [this] { return pressed; };
    s.handoff.jobs = &jobs;
    s.handoff.recording = [] { return ea::RecordingNote{}; };
    s.handoff.windows = [this]() -> ea::WindowList { return windows; };
    s.handoff.place_window = [this](std::int32_t, const CaptureArea&,
                                    const CaptureArea& target) -> std::expected<void, std::string> {
      // Compares with the placements logged so far: 0 refuses the move itself, 1 lets the move
      // through and refuses the way back. A refused call is not logged, so `placed` counts
      // accepted ones only.
      if (fail_from && placed.size() >= *fail_from) return std::unexpected(std::string("cannot move"));
      placed.push_back(target);
      if (window_follows) windows[0].bounds = target;
      // Under another id, a lookup of window 7 finds nothing, as if the window had closed.
      if (vanish_after_move) windows[0].id = 8;
      return {};
    };
    s.handoff.place_preview = [](bool) {};
    s.handoff.agent_activity_active = [] { return true; };
    s.handoff.hide_idle_preview = [] {};
    s.handoff.now_unix_ms = [] { return std::uint64_t{1'700'000'000'000}; };
    s.handoff.monotonic_now = [this] { return mono; };
    s.handoff.sleep = [this](std::chrono::milliseconds d) { mono += d; };
    s.handoff.state = &state;
    s.handoff.active = &active;
    // The smaller side display is listed first on purpose: code that took the first entry instead
    // of the one at (0, 0) would refuse windows that fit and centre the others wrongly.
    s.displays = [] { return std::vector<capture::DisplayInfo>{{kW, 0, 800, 600}, {0, 0, kW, kH}}; };
    s.reveal_native = [this](std::int32_t, double, double, double, double) { return reveal_status; };
    // Clears the mark as the real function does; "show" relies on that and makes no other call to
    // clear it.
    s.bring_to_front = [this] { ++shown, hidden = false; };
    s.place_preview = [this](bool e) -> std::expected<void, std::string> {
      if (!e) ++compact;
      expanded = e;
      return {};
    };
    s.expanded = [this] { return expanded; };
    s.mark_hidden_by_user = [this](bool h) { hidden = h; };
    s.hide_preview = [] { return std::expected<void, std::string>{}; };
    s.open_handoff_span = [this] { ++spans; };
    return s;
  }

  // Stores a "requested" step for window 7 of process 501 and raises the active flag, without
  // which a reveal is refused as stale. The height is set first, so `original` records the frame
  // the test asked for.
  void ask_user(double height = 300) {
    windows[0].bounds->height = height;
    state.with([&](std::optional<ea::HandoffRequest>& r) {
      r = ea::HandoffRequest{};
      r->request_id = "user-1-2-0";
      r->window_id = 7;
      r->owner_pid = 501;
      r->original = *windows[0].bounds;
      r->phase = "requested";
    });
    active = true;
  }
  std::string phase() {
    return state.with([](const std::optional<ea::HandoffRequest>& r) { return r ? r->phase : "none"; });
  }
  // The default caller is the preview's own label, so tests that are not about the caller pass the
  // first check.
  std::expected<json::Value, std::string> run(std::string_view action, std::optional<std::string> id = std::nullopt,
                                              std::string_view caller = "agent-preview") {
    return run_agent_preview_action(services(), caller, action, id);
  }
};

// Turns an answer or an error into one string, so a table can hold both. The prefix keeps an error
// text from being mistaken for JSON.
std::string outcome(const std::expected<json::Value, std::string>& answer) {
  return answer ? json::write(*answer) : "error: " + answer.error();
}

// The mouse request is process-wide. Clearing it before and after each test keeps a leftover from
// refusing the next test's request.
class PreviewActions : public ::testing::Test {
 protected:
  void SetUp() override { clear_pointer_approval(); }
  void TearDown() override { clear_pointer_approval(); }
};

// Several rows break more than one check, and the text they get shows which check comes first. An
// "approve" with neither press nor id gets the press text, so the press is tested before the id;
// the last four rows show that window commands need neither.
TEST_F(PreviewActions, ChecksRunInOrderCallerPressIdThenAction) {
  struct Case {
    std::string name, caller, action;
    std::optional<std::string> id;
    bool pressed;
    std::string answer;
  };
  const std::string gesture = std::string("error: ") + kGestureText;
  const std::vector<Case> cases = {
      {"main window shows", "main", "show", std::nullopt, true, "error: Use the agent preview"},
      {"editor approves", "editor-1", "approve", "mouse-1", true, "error: Use the agent preview"},
      {"script approves without an id", "agent-preview", "approve", std::nullopt, false, gesture},
      {"held press without an id", "agent-preview", "approve", std::nullopt, true, "error: No mouse request is waiting"},
      {"decline without an id", "agent-preview", "decline", std::nullopt, true, "error: No mouse request is waiting"},
      {"reveal without an id", "agent-preview", "reveal", std::nullopt, true, "error: No user step is waiting"},
      {"complete from script", "agent-preview", "complete", "user-1-2-0", false, gesture},
      {"unknown from script", "agent-preview", "hide", "x", false, gesture},
      {"unknown without an id", "agent-preview", "hide", std::nullopt, true, "error: No user step is waiting"},
      {"unknown with both", "agent-preview", "hide", "x", true, "error: Unknown preview action"},
      {"names are case-sensitive", "agent-preview", "Approve", "mouse-1", true, "error: Unknown preview action"},
      {"show without a press", "agent-preview", "show", "ignored", false, R"({"hidden":false})"},
      {"minimize without a press", "agent-preview", "minimize", std::nullopt, false, R"({"hidden":true})"},
      {"expand without a press", "agent-preview", "expand", "ignored", false, R"({"expanded":true})"},
      {"collapse without a press", "agent-preview", "collapse", std::nullopt, false, R"({"expanded":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_pointer_approval();
    // Recorded afresh for each row, so the final expectation proves for that row alone that the
    // request was left waiting.
    ASSERT_TRUE(record_pointer_approval_request("mouse-1", "drag the file"));
    Rig rig;
    rig.pressed = c.pressed;
    EXPECT_EQ(outcome(rig.run(c.action, c.id, c.caller)), c.answer);
    EXPECT_TRUE(pointer_approval_pending()) << "only an answer may settle the request";
  }
}

TEST_F(PreviewActions, MinimizeThenShowLeavesTheUsersMarkClear) {
  Rig rig;
  ASSERT_TRUE(rig.run("minimize"));
  EXPECT_TRUE(rig.hidden);
  ASSERT_TRUE(rig.run("show"));
  EXPECT_FALSE(rig.hidden);
  EXPECT_EQ(rig.shown, 1);
}

TEST_F(PreviewActions, AMouseRequestIsAnsweredOnceAndOnlyByItsOwnId) {
  Rig rig;
  rig.pressed = true;
  ASSERT_TRUE(record_pointer_approval_request("mouse-1", "drag the file"));
  EXPECT_EQ(outcome(rig.run("decline", "mouse-0")), "error: This mouse request is no longer waiting");
  EXPECT_TRUE(pointer_approval_pending()) << "a stale decline leaves the request waiting";
  EXPECT_EQ(outcome(rig.run("approve", "mouse-1")), R"({"phase":"approved","requestId":"mouse-1"})");
  // Just one compact placement: the refused decline before it did not touch the preview.
  EXPECT_EQ(rig.compact, 1);
  EXPECT_EQ(outcome(rig.run("approve", "mouse-1")), "error: This mouse request is no longer waiting");
  // The answered record stays in the slot, so the outcome can still be read after the second
  // answer is refused.
  EXPECT_EQ(pointer_approval_status()["phase"], "approved");
}

TEST_F(PreviewActions, AnExpiredRequestStillStoredAsRequestedCanBeApproved) {
  Rig rig;
  rig.pressed = true;
  // The request is 600 s old, far beyond the 180 s limit, but no status call has stored "expired".
  // Answering looks at the phase alone, so it still succeeds.
  ASSERT_TRUE(record_pointer_approval_request("mouse-1", "drag", std::chrono::steady_clock::now() - std::chrono::seconds(600)));
  EXPECT_EQ(outcome(rig.run("decline", "mouse-1")), R"({"phase":"declined","requestId":"mouse-1"})");
}

// Tries both sides of the height limit. 900 − 39 = 861 exceeds the 860 available and is refused
// before any move; 900 − 40 = 860 just fits and lands at (900 − 40 − 860) × 0.5 + 36 = 36.
TEST_F(PreviewActions, RevealFitsTheBandBelowTheTopOrMovesNothing) {
  {
    Rig rig;
    rig.pressed = true;
    rig.ask_user(kH - 39);
    EXPECT_EQ(outcome(rig.run("reveal", "user-1-2-0")), std::string("error: ") + kTooLargeText);
    EXPECT_TRUE(rig.placed.empty());
    EXPECT_EQ(rig.phase(), "requested");
  }
  Rig rig;
  rig.pressed = true;
  rig.ask_user(kH - 40);
  auto shown = rig.run("reveal", "user-1-2-0");
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_EQ(rig.placed.size(), 1u);
  // (1440 − 400) / 2 = 520. Both coordinates are whole numbers that a double holds exactly, so
  // plain equality is enough.
  EXPECT_EQ(rig.placed[0].x, (kW - 400) / 2);
  EXPECT_EQ(rig.placed[0].y, 36);
  EXPECT_EQ((*shown)["phase"], "user");
  EXPECT_EQ((*shown)["windowRevealed"], true);
  EXPECT_EQ(rig.compact, 1);
}

// Takes one step through its whole life: completing is refused while it is only "requested", the
// first reveal hands it to the user and opens the span, the second only moves the window, and
// completing ends it.
TEST_F(PreviewActions, OneSpanPerStepAndCompleteOnlyAfterReveal) {
  Rig rig;
  rig.pressed = true;
  rig.ask_user();
  EXPECT_EQ(outcome(rig.run("complete", "user-1-2-0")), "error: Open the app and complete the step first");
  EXPECT_EQ(outcome(rig.run("reveal", "user-0")), "error: This user step is no longer waiting");
  ASSERT_TRUE(rig.run("reveal", "user-1-2-0"));
  ASSERT_TRUE(rig.run("reveal", "user-1-2-0")) << "a second reveal centres the window again";
  EXPECT_EQ(rig.placed.size(), 2u);
  EXPECT_EQ(rig.spans, 1);
  auto done = rig.run("complete", "user-1-2-0");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["phase"], "completed");
  // The reveal had put the window at y = 316, so 120 can only come from the frame stored with the
  // request.
  EXPECT_EQ(rig.placed.back().y, 120) << "the window went back where it was asked from";
  EXPECT_FALSE(rig.active.load());
  EXPECT_EQ(outcome(rig.run("cancel", "user-1-2-0")), "error: This user step is no longer waiting");
}

// Each row fails at a different stage or in a different way. The phase and the span change only
// after the raise has succeeded, so in every row the step stays "requested" with no span opened.
TEST_F(PreviewActions, AFailedRevealPutsTheWindowBackAndSaysBoth) {
  struct Case {
    std::string name;
    std::function<void(Rig&)> fault;
    std::string answer;
    std::size_t placements;  // the move and, when it could be tried, the way back
  };
  const std::string not_moved = ea::kHandoffNotMovedText;
  const std::string also = "; restoring the window also failed: ";
  const std::vector<Case> cases = {
      {"the window never arrives", [](Rig& r) { r.window_follows = false; }, not_moved, 2},
      {"the raise is refused", [](Rig& r) { r.reveal_status = -25212; },
       "revealing the user's window failed with native status -25212", 2},
      {"permission lost", [](Rig& r) { r.reveal_status = -100; },
       "revealing the user's window lost Accessibility permission", 2},
      {"the window closes after the move", [](Rig& r) { r.vanish_after_move = true; },
       std::string(ea::kHandoffClosedText) + also + ea::kHandoffClosedText, 1},
      {"the way back fails", [](Rig& r) { r.window_follows = false, r.fail_from = 1; },
       not_moved + also + "cannot move", 1},
      {"the move itself fails", [](Rig& r) { r.fail_from = 0; }, "cannot move", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.pressed = true;
    rig.ask_user();
    c.fault(rig);
    EXPECT_EQ(outcome(rig.run("reveal", "user-1-2-0")), "error: " + c.answer);
    EXPECT_EQ(rig.phase(), "requested");
    EXPECT_EQ(rig.spans, 0);
    ASSERT_EQ(rig.placed.size(), c.placements);
    // The second placement is the way back, so it must carry the first corner (100, 120) and not
    // the centred one (520, 316).
    if (c.placements == 2) {
      EXPECT_EQ(rig.placed[1].x, 100);
      EXPECT_EQ(rig.placed[1].y, 120);
    }
  }
}

TEST_F(PreviewActions, TheSpanOpensAtTheRecordingClocksNow) {
  auto slot = recording::session_slot();
  open_recording_handoff_span();  // no recording: nothing to open
  slot->with([](std::optional<recording::ActiveRecording>& take) {
    take.emplace();
    take->started_at = recording::MonotonicInstant::now();
    // Backdates the start by two seconds instead of sleeping. The elapsed time is then at least
    // 2000 ms, and it stays below 3000 unless the test stalls for a whole second.
    take->started_at.seconds -= 2;
  });
  open_recording_handoff_span();
  const auto spans = slot->with([](std::optional<recording::ActiveRecording>& take) {
    // Copied before the reset, which destroys the recording and its spans. The shared slot is
    // emptied ahead of the checks, so a failed one cannot leave a recording behind for other
    // tests.
    auto copy = take->handoff_spans;
    take.reset();
    return copy;
  });
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].first, spans[0].second);
  EXPECT_GE(spans[0].first, 2000u);
  EXPECT_LT(spans[0].first, 3000u);
}

}  // namespace
}  // namespace fw::agent_preview
