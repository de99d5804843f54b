// The hand-off record over fakes: the request's checks in order, ids, the status object, the
// finish's paths and its race with a second finish.
#include "external_action_driver/human_handoff.h"

#include <gtest/gtest.h>

#include "external_action_driver/live_window_test_support.h"

namespace fw::external_action {
namespace {

// Services over plain fields that a test sets and reads. Record, flag and jobs belong to the rig,
// so tests do not share them; only the request counter is common to the process. The services
// capture this, so the rig must stay where it is while they are in use.
struct Rig {
  HumanHandoffState state;
  std::atomic<bool> active{false};
  ExternalActionJobs jobs;
  RecordingNote recording;
  std::optional<std::string> choreography;
  // Window 7 is the usable one and comes first, since the rig moves and edits windows[0]. Window 9
  // has no bounds and serves the check for that.
  std::vector<capture::CaptureTarget> windows = {
      testing::live_window(7, 501, "Notes", "draft", CaptureArea{100, 120, 400, 300}),
      testing::live_window(9, 502, "Mail", "inbox", std::nullopt)};
  bool preview = true;
  bool take_pending = false;
  bool activity = false;
  // Calls counted: idle preview hidden, preview made compact, preview opened.
  int hidden = 0, compact = 0, opened = 0;
  std::vector<CaptureArea> placed;
  bool window_follows = true;  // a placement moves the listed window
  // Stays fixed unless a test changes it, so ids and times can be compared exactly.
  std::uint64_t clock_ms = 1'700'000'000'000;
  // Moves only through the fake sleep, so the one-second wait for a window passes without real
  // time.
  std::chrono::steady_clock::time_point mono{};
  std::function<void()> between;  // runs inside the finish, after its copy

  HandoffServices services() {
    HandoffServices s;
    s.active_choreography_job = [this] { return choreography; };
    s.take_pending = [this] { return take_pending; };
    s.jobs = &jobs;
    s.recording = [this] { return recording; };
    s.windows = [this]() -> WindowList { return windows; };
    s.place_window = [this](std::int32_t, const CaptureArea&, const CaptureArea& target) -> std::expected<void, std::string> {
      placed.push_back(target);
      // The finish holds no lock while it places the window, so this hook may call another finish
      // on the same thread. It runs before the window moves.
      if (between) between();
      if (window_follows) windows[0].bounds = target;
      return {};
    };
    s.open_preview = [this] { ++opened; };
    s.preview_exists = [this] { return preview; };
    s.place_preview = [this](bool expanded) { if (!expanded) ++compact; };
    s.agent_activity_active = [this] { return activity; };
    s.hide_idle_preview = [this] { ++hidden; };
    s.now_unix_ms = [this] { return clock_ms; };
    s.monotonic_now = [this] { return mono; };
    // Without this step the wait for a window that never arrives would loop forever.
    s.sleep = [this](std::chrono::milliseconds d) { mono += d; };
    s.process_id = 4242;
    s.state = &state;
    s.active = &active;
    return s;
  }
  std::expected<json::Value, std::string> request(const json::Value& args) { return request_user_input(services(), args); }
  // Puts the record in the state a completion asks for: a revealed frame and the phase "user". A
  // request must already be in the slot, because it is used without a check.
  void reveal() {
    state.with([](std::optional<HandoffRequest>& r) {
      r->revealed_frame = CaptureArea{0, 0, 400, 300};
      r->phase = "user";
    });
  }
};

// The text must be valid JSON: the expectation reports a failure but does not stop, and the value
// is used next.
json::Value args(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value);
  return *value;
}

// Counts units, not bytes: a two-byte unit repeated 1200 times gives 2400 bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Runs each case on a fresh rig and compares the answer with its text. Refused cases must also
// leave the slot idle, the flag as it was and the preview unopened.
TEST(HumanHandoff, RequestChecksAnswerTheirTextsAndChangeNothing) {
  struct Case {
    std::string name;
    json::Value args;
    std::function<void(Rig&)> setup;
    std::string error;  // empty: accepted
  };
  // Exactly at the limit in characters but twice that in bytes, so a check on byte length would
  // refuse it.
  const std::string two_byte_1200 = repeat("\xC3\xA9", 1200);
  // The pairs stand on both sides of a limit: 1200 and 1201 characters, 7.0 and 1.5 as a window, a
  // recording of the same window and of another. Each refused case breaks one rule, so its text
  // shows which check answered.
  const std::vector<Case> cases = {
      {"1200 two-byte characters", json::Value{{"message", two_byte_1200}, {"windowId", 7}}, nullptr, ""},
      {"1201 characters", json::Value{{"message", repeat("a", 1201)}, {"windowId", 7}}, nullptr, kHandoffMessageText},
      {"blanks only", args(R"({"message":" \t\u2003 ","windowId":7})"), nullptr, kHandoffMessageText},
      {"message not a string", args(R"({"message":5,"windowId":7})"), nullptr, kHandoffMessageText},
      {"arguments not an object", args(R"([1])"), nullptr, kHandoffMessageText},
      {"choreography armed", args(R"({"message":"Sign in","windowId":7})"),
       [](Rig& r) { r.choreography = "choreo-1"; }, kHandoffBusyText},
      {"external job armed", args(R"({"message":"Sign in","windowId":7})"),
       [](Rig& r) { r.jobs.locked([](auto& m, auto&) { m["j"].phase = "armed"; return 0; }); }, kHandoffBusyText},
      {"driven take pending", args(R"({"message":"Sign in","windowId":7})"),
       [](Rig& r) { r.take_pending = true; }, kHandoffBusyText},
      {"only finished jobs", args(R"({"message":"Sign in","windowId":7})"),
       [](Rig& r) {
         // All three final phases together, to show that none of them keeps the jobs busy.
         r.jobs.locked([](auto& m, auto&) {
           m["a"].phase = "completed";
           m["b"].phase = "failed";
           m["c"].phase = "cancelled";
           return 0;
         });
       },
       ""},
      {"windowId -1", args(R"({"message":"Sign in","windowId":-1})"), nullptr, kHandoffChooseWindowText},
      {"windowId 1.5", args(R"({"message":"Sign in","windowId":1.5})"), nullptr, kHandoffChooseWindowText},
      {"windowId \"7\"", args(R"({"message":"Sign in","windowId":"7"})"), nullptr, kHandoffChooseWindowText},
      {"windowId 4294967296", args(R"({"message":"Sign in","windowId":4294967296})"), nullptr,
       kHandoffChooseWindowText},
      {"windowId 7.0", args(R"({"message":"Sign in","windowId":7.0})"), nullptr, ""},
      {"no windowId, recording of 7", args(R"({"message":"Sign in"})"),
       [](Rig& r) { r.recording = {true, 7}; }, ""},
      {"windowId 7, recording of 7", args(R"({"message":"Sign in","windowId":7})"),
       [](Rig& r) { r.recording = {true, 7}; }, ""},
      {"windowId 8, recording of 7", args(R"({"message":"Sign in","windowId":8})"),
       [](Rig& r) { r.recording = {true, 7}; }, kHandoffLiveText},
      {"recording without a target", args(R"({"message":"Sign in","windowId":7})"),
       [](Rig& r) { r.recording = {true, std::nullopt}; }, kHandoffLiveText},
      {"window gone", args(R"({"message":"Sign in","windowId":7})"),
       [](Rig& r) { r.windows.clear(); }, kHandoffWindowGoneText},
      {"window without bounds", args(R"({"message":"Sign in","windowId":9})"), nullptr, kHandoffNoBoundsText},
      {"a step already waits", args(R"({"message":"Sign in","windowId":7})"),
       [](Rig& r) { r.active = true; }, kHandoffOwnedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.setup) c.setup(rig);
    // Read after the setup, because the case of a step already waiting raises the flag itself and
    // the refusal must not lower it.
    const bool was_active = rig.active.load();
    auto answer = rig.request(c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ((*answer)["phase"], "requested");
      // Holds for the case without a windowId as well, where the 7 comes from the recording.
      EXPECT_EQ((*answer)["windowId"], 7);
      EXPECT_TRUE(rig.active);
      EXPECT_EQ(rig.opened, 1);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
      // Idle even when a step already waits, since that setup raises the flag without filling the
      // slot.
      EXPECT_EQ(handoff_request_json(rig.state), (json::Value{{"phase", "idle"}}));
      EXPECT_EQ(rig.active.load(), was_active);
      EXPECT_EQ(rig.opened, 0);
    }
  }
}

// Compares the whole status object, so an added, missing or renamed key fails here, and then
// checks that ids differ within one millisecond.
TEST(HumanHandoff, AcceptedRequestIsTheWholeRecordWithSequencedIds) {
  Rig rig;
  // Read first because the counter is shared by the process and earlier tests have moved it on.
  const std::uint64_t n = HANDOFF_REQUEST_COUNTER.load();
  auto first = rig.request(args(R"({"message":"  Sign in with your key \n","windowId":7})"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (json::Value{
                        {"requestId", fmt::format("user-4242-1700000000000-{}", n)},
                        {"message", "Sign in with your key"},
                        {"windowId", 7},
                        {"appName", "Notes"},
                        {"ownerPid", 501},
                        {"original", {{"x", 100.0}, {"y", 120.0}, {"width", 400.0}, {"height", 300.0}}},
                        {"phase", "requested"},
                        {"recording", false},
                        {"requestedAtUnixMs", 1700000000000ULL},
                        {"completedAtUnixMs", nullptr},
                        {"windowRevealed", false},
                    }));
  // Position 0 is the opening brace, so 1 means that "appName" is the first key although it is not
  // the first one listed in the code.
  EXPECT_EQ(first->dump().find("\"appName\""), 1u);  // keys in sorted order

  // The first step must end before the next request, which would be refused while the flag is up.
  auto cancelled = finish_user_input_request(rig.services(), (*first)["requestId"], false);
  ASSERT_TRUE(cancelled) << cancelled.error();
  // Same millisecond, next number.
  auto second = rig.request(args(R"({"message":"Again","windowId":7})"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["requestId"], fmt::format("user-4242-1700000000000-{}", n + 1));
}

// The preview is tested after the request is stored, so this failure, unlike the earlier checks,
// leaves a trace: the phase "failed" and a used number. The flag must be down again, or no later
// request could be accepted.
TEST(HumanHandoff, MissingPreviewFailsTheRequestAndClearsTheFlag) {
  Rig rig;
  rig.preview = false;
  const std::uint64_t n = HANDOFF_REQUEST_COUNTER.load();
  auto answer = rig.request(args(R"({"message":"Sign in","windowId":7})"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kHandoffPreviewText);
  EXPECT_FALSE(rig.active);
  EXPECT_EQ(handoff_request_json(rig.state)["phase"], "failed");
  EXPECT_EQ(HANDOFF_REQUEST_COUNTER.load(), n + 1);  // the failed request took its number
}

TEST(HumanHandoff, CancelAndCompletePaths) {
  Rig rig;
  // With an empty slot the id is never compared, so any id gets this text.
  auto none = finish_user_input_request(rig.services(), "user-1-2-3", false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kHandoffNoneText);

  auto requested = rig.request(args(R"({"message":"Sign in","windowId":7})"));
  ASSERT_TRUE(requested);
  const std::string id = (*requested)["requestId"];

  // One extra character is enough: the id must match exactly, and the waiting step is not touched.
  auto other = finish_user_input_request(rig.services(), id + "x", false);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), kHandoffStaleText);

  // Refused before any window work, since no frame has been revealed; the flag stays up and the
  // same id is still good.
  auto early = finish_user_input_request(rig.services(), id, true);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), kHandoffNotRevealedText);
  EXPECT_TRUE(rig.active);

  // The user moved the window; completing puts it back at the original frame.
  rig.reveal();
  // More than 3 points off in every value, so the completion passes only if the window really is
  // moved back.
  rig.windows[0].bounds = CaptureArea{600, 400, 500, 350};
  auto done = finish_user_input_request(rig.services(), id, true);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["phase"], "completed");
  EXPECT_EQ((*done)["completedAtUnixMs"], rig.clock_ms);
  EXPECT_EQ((*done)["windowRevealed"], true);
  // One placement, aimed at the frame saved with the request and not at the revealed one.
  ASSERT_EQ(rig.placed.size(), 1u);
  EXPECT_EQ(rig.placed[0], (CaptureArea{100, 120, 400, 300}));
  EXPECT_FALSE(rig.active);
  // Only the successful finish reaches the preview steps; the refused ones before it return
  // earlier. The preview is hidden as well because no activity runs.
  EXPECT_EQ(rig.compact, 1);
  EXPECT_EQ(rig.hidden, 1);

  // The id still matches the record, so it is the lowered flag that refuses this finish, and the
  // phase stays "completed".
  auto again = finish_user_input_request(rig.services(), id, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kHandoffStaleText);
  EXPECT_EQ(handoff_request_json(rig.state)["phase"], "completed");
}

// Each case breaks the completion at a different point, then shows that the step still waits and
// that cancelling ends it.
TEST(HumanHandoff, CompleteFailuresLeaveTheStepWaiting) {
  struct Case {
    std::string name;
    std::function<void(Rig&)> setup;
    std::string error;
  };
  // The first two fail at the lookup, before any placement. In the third the placement reports
  // success but the window stays at 0, 0, 10, 10, so the wait runs through its second of fake
  // time.
  const std::vector<Case> cases = {
      {"window closed", [](Rig& r) { r.windows.erase(r.windows.begin()); }, kHandoffClosedText},
      {"window lost its bounds", [](Rig& r) { r.windows[0].bounds.reset(); }, kHandoffWindowNoBoundsText},
      {"window never arrives", [](Rig& r) { r.window_follows = false; r.windows[0].bounds = CaptureArea{0, 0, 10, 10}; },
       kHandoffNotMovedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto requested = rig.request(args(R"({"message":"Sign in","windowId":7})"));
    ASSERT_TRUE(requested);
    rig.reveal();
    // Applied after the request, whose own checks need window 7 present and with bounds.
    c.setup(rig);
    auto answer = finish_user_input_request(rig.services(), (*requested)["requestId"], true);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_TRUE(rig.active);
    // "user" is one of the two phases a finish accepts, which is why the cancel below can succeed.
    EXPECT_EQ(handoff_request_json(rig.state)["phase"], "user");
    EXPECT_EQ(rig.hidden, 0);
    // Cancelling still works, even after the window closed; the window stays where it is.
    auto cancelled = finish_user_input_request(rig.services(), (*requested)["requestId"], false);
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_EQ((*cancelled)["phase"], "cancelled");
    EXPECT_FALSE(rig.active);
  }
}

// Plays the race on one thread. The complete copies the slot and starts the placement; the hook
// then cancels the same id, which sets the phase and lowers the flag. Back in the complete, the
// window arrives at once, but the second look at the slot finds "cancelled" and gives up.
TEST(HumanHandoff, FinishThatLosesTheRaceLeavesTheWinnerAlone) {
  Rig rig;
  auto requested = rig.request(args(R"({"message":"Sign in","windowId":7})"));
  ASSERT_TRUE(requested);
  const std::string id = (*requested)["requestId"];
  rig.reveal();
  rig.activity = true;  // the preview stays while an activity runs
  std::expected<json::Value, std::string> cancel;
  // A cancel lands while the complete moves the window back, between its copy and its update.
  rig.between = [&] { cancel = finish_user_input_request(rig.services(), id, false); };
  auto complete = finish_user_input_request(rig.services(), id, true);
  // Checked before the complete's answer, to show that the hook ran and won.
  ASSERT_TRUE(cancel) << cancel.error();
  EXPECT_EQ((*cancel)["phase"], "cancelled");
  ASSERT_FALSE(complete);
  EXPECT_EQ(complete.error(), kHandoffStaleText);
  EXPECT_EQ(handoff_request_json(rig.state)["phase"], "cancelled");
  EXPECT_FALSE(rig.active);
  // Zero for two reasons: the running activity keeps the cancel from hiding the preview, and the
  // losing complete returns before its preview steps.
  EXPECT_EQ(rig.hidden, 0);
}

}  // namespace
}  // namespace fw::external_action
