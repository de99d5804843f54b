// Delivering single actions on the fake desk's virtual clock: the events each kind posts, their
// times from the actual start, the releases on cancellation and failure, and the evidence.
#include "external_action_driver/action_delivery.h"

#include <gtest/gtest.h>

#include "external_action_driver/external_action_track_reader.h"
#include "external_action_driver/fake_delivery_desk.h"
#include "external_action_driver/live_window_test_support.h"
#include "external_action_driver/track_compiler.h"

namespace fw::external_action {
namespace {

using testing::FakeDesk;

// Action `index` of the schedule compiled from `action_json` (one or more actions) on one window:
// pid 501 at (100, 200), 800 × 600.
CompiledExternalAction compiled(std::string_view action_json, std::size_t index = 0) {
  // The one window fixes the arithmetic behind every expected coordinate: a normalized point lands
  // at (100 + 800x, 200 + 600y), so [0.5,0.5] becomes 500 500 and [0.25,0.5] becomes 300 500.
  const std::vector<capture::CaptureTarget> windows = {
      testing::live_window(101, 501, "Notes", "draft", CaptureArea{100, 200, 800, 600})};
  // Doubled braces are fmt's escape for literal JSON braces. The single pair inside the actions
  // brackets receives action_json, so several actions are passed as one string separated by
  // commas. The track lasts 20000 ms and an action has to finish within it.
  auto value = json::parse(fmt::format(
      R"({{"schemaVersion":"framewell.external-actions/v1","id":"t","durationMs":20000,
          "targets":[{{"id":"w","windowId":101}}],"actions":[{}]}})",
      action_json));
  EXPECT_TRUE(value) << action_json;
  auto track = deserialize_external_action_track(*value);
  EXPECT_TRUE(track) << track.error();
  auto done = compile_external_action_track(std::move(*track), windows, [] { return 1; });
  // An exception is used because gtest's fatal assertions need a function returning void; it still
  // ends the test and carries the compile error.
  if (!done) throw std::runtime_error(done.error());
  return done->actions.at(index);
}

// One test's desk and cancel flag. Set desk.status, desk.alert and cancel_at before calling run,
// which returns only when the action has ended and moves the virtual clock along the way.
struct Delivery {
  FakeDesk desk;
  std::atomic<bool> cancel{false};
  ExternalActionOutcome run(std::string_view action_json, bool exclusive = false, std::size_t index = 0) {
    const CompiledExternalAction action = compiled(action_json, index);
    // The desk's present moment is passed as the actual start, so on a fresh desk the ms of a
    // recorded call reads as its offset within the action.
    return deliver_external_action(action, exclusive, desk.now(), cancel, desk.ports());
  }
  void cancel_at(std::uint64_t ms) {
    // The flag goes up when the virtual clock reaches ms, as delivery's own sleeps move it, so a
    // cancellation lands mid-action without a second thread.
    desk.at(ms, [this] { cancel = true; });
  }
};

// The placeholder makes a failed comparison readable when the action was delivered, cancelled or
// stopped by an alert.
std::string error_of(const ExternalActionOutcome& outcome) {
  const auto* failed = std::get_if<ExternalActionOutcome::Failed>(&outcome.value);
  return failed ? failed->error : "(not failed)";
}

// JSON null comes back both for an action that was not delivered and for one delivered without
// evidence. A test expecting no evidence has to check the Delivered alternative as well if it
// wants to tell the two apart.
json::Value evidence_of(const ExternalActionOutcome& outcome) {
  const auto* delivered = std::get_if<ExternalActionOutcome::Delivered>(&outcome.value);
  if (delivered == nullptr || !delivered->evidence) return nullptr;
  return *delivered->evidence;
}

bool cancelled(const ExternalActionOutcome& outcome) {
  return std::holds_alternative<ExternalActionOutcome::Cancelled>(outcome.value);
}

// Runs from (100, 200) to (900, 500) on the test window. 140 ms is the shortest drag validation
// accepts and is not a multiple of 8, so the sample gaps come out uneven.
constexpr std::string_view kDrag140 =
    R"({"type":"drag","id":"d","atMs":0,"targetId":"w","pointerGestureId":"g","fromPoint":{"x":0,"y":0},
        "toPoint":{"x":1,"y":0.5},"durationMs":140})";

TEST(ActionDelivery, HeldDragIsOnePressDenseSamplesOneReleaseWithEvidence) {
  Delivery d;
  const auto outcome = d.run(kDrag140);
  const json::Value evidence = evidence_of(outcome);
  ASSERT_TRUE(evidence.is_object()) << error_of(outcome);

  const auto presses = d.desk.of("post_mouse");
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0].args, "501 0 down 1 100 200");
  EXPECT_EQ(presses[1].args, "501 0 up 1 900 500");
  EXPECT_EQ(presses[1].ms, 140u);
  const auto samples = d.desk.of("post_mouse_dragged");
  // 140 ms divides into 18 steps, which gives 19 offsets. Offset 0 is the press itself, so only 18
  // dragged events follow while the evidence counts 19 samples.
  ASSERT_EQ(samples.size(), 18u);
  EXPECT_EQ(samples.back().args, "501 0 900 500");
  EXPECT_TRUE(d.desk.of("session_mouse_moved").empty()) << "background never moves the pointer";

  EXPECT_EQ(evidence["delivery"], "pidEvent-held-drag");
  EXPECT_EQ(evidence["pointerGestureId"], "g");
  EXPECT_EQ(evidence["sampleCount"], 19);
  const auto& scheduled = evidence["scheduledSampleOffsetsMs"];
  const auto& actual = evidence["actualSampleOffsetsMs"];
  ASSERT_EQ(scheduled.size(), 19u);
  ASSERT_EQ(actual.size(), 19u);
  EXPECT_EQ(scheduled.front(), 0);
  EXPECT_EQ(scheduled.back(), 140);
  for (std::size_t i = 1; i < scheduled.size(); ++i) {
    // The offsets start 0, 7, 15, 23, 31, 38, so gaps are 7 or 8 ms; the rule is a ceiling of 8,
    // not an even spacing.
    EXPECT_LE(scheduled[i].get<int>() - scheduled[i - 1].get<int>(), 8);
    EXPECT_EQ(actual[i], scheduled[i]) << "virtual clock: every sample on time";
  }
  // The first sample is the mouse down, so the two offsets must be the same number.
  EXPECT_EQ(actual.front(), evidence["mouseDownActualOffsetMs"]);
  EXPECT_LE(actual.back().get<int>(), evidence["mouseUpActualOffsetMs"].get<int>());
  EXPECT_EQ(evidence["maxScheduledIntervalMs"], 8);
  EXPECT_EQ(evidence["maxSampleLatenessMs"], 0);
  EXPECT_EQ(evidence["balancedMouseUp"], true);
  EXPECT_EQ(evidence["fromScreenPoint"], (json::Value{{"x", 100.0}, {"y", 200.0}}));
  EXPECT_EQ(evidence["toScreenPoint"], (json::Value{{"x", 900.0}, {"y", 500.0}}));
}

// 5000 ms is the longest drag allowed and divides evenly by 8: 625 steps, hence 626 samples
// counting the press, with offset i at exactly 8i.
TEST(ActionDelivery, LongDragRunsIntervalsOfExactlyEightMs) {
  Delivery d;
  const auto outcome = d.run(
      R"({"type":"drag","id":"d","atMs":0,"targetId":"w","pointerGestureId":"g","fromPoint":[0.1,0.1],
          "toPoint":[0.9,0.9],"durationMs":5000})");
  const json::Value evidence = evidence_of(outcome);
  ASSERT_TRUE(evidence.is_object()) << error_of(outcome);
  EXPECT_EQ(evidence["sampleCount"], 626);
  EXPECT_EQ(d.desk.of("post_mouse_dragged").size(), 625u);
  const auto& scheduled = evidence["scheduledSampleOffsetsMs"];
  for (std::size_t i = 1; i < scheduled.size(); ++i) ASSERT_EQ(scheduled[i].get<int>() - scheduled[i - 1].get<int>(), 8);
  EXPECT_EQ(evidence["maxActualSampleIntervalMs"], 8);
}

TEST(ActionDelivery, CancelledDragReleasesAtTheLastDraggedPoint) {
  Delivery d;
  d.cancel_at(50);
  const auto outcome = d.run(kDrag140);
  EXPECT_TRUE(cancelled(outcome)) << error_of(outcome);
  const auto samples = d.desk.of("post_mouse_dragged");
  ASSERT_FALSE(samples.empty());
  const auto presses = d.desk.of("post_mouse");
  ASSERT_EQ(presses.size(), 2u);
  // substr(6) cuts the leading "501 0 " from the dragged event's arguments and leaves its
  // coordinates. Releasing anywhere else would add a jump that the drag never made.
  EXPECT_EQ(presses[1].args, "501 0 up 1 " + samples.back().args.substr(6));
  EXPECT_LE(presses[1].ms, 58u) << "noticed within one 8 ms sleep";
}

// Call numbers start at 0 for each operation, so post_mouse:0 is the press and post_mouse:1 the
// release. A refused press is not followed by a release, a failed sample is, and a failed release
// is not tried again.
TEST(ActionDelivery, DragFailuresReleaseTheButtonAndNameEachStep) {
  struct Case {
    std::string failing;  // op:nth
    std::int32_t status;
    std::string error;
    std::size_t mouse_calls;
  };
  const std::vector<Case> cases = {
      {"post_mouse:0", -104, "PID drag mouseDown failed with native status -104", 1},
      {"post_mouse_dragged:3", -104, "PID mouseDragged failed with native status -104", 2},
      {"post_mouse_dragged:3|post_mouse:1", -100,
       "PID mouseDragged lost Accessibility permission; PID drag failure mouseUp lost Accessibility permission", 2},
      {"post_mouse:1", -7, "PID drag mouseUp failed with native status -7", 2},
  };
  for (const Case& c : cases) {
    Delivery d;
    // Each call's key is looked up as a substring of the failing list, which lets one case name
    // several failing calls separated by a bar.
    d.desk.status = [&](const std::string& op, int nth) {
      const std::string key = op + ":" + std::to_string(nth);
      return c.failing.find(key) != std::string::npos ? c.status : 0;
    };
    EXPECT_EQ(error_of(d.run(kDrag140)), c.error) << c.failing;
    EXPECT_EQ(d.desk.of("post_mouse").size(), c.mouse_calls) << c.failing;
  }
  // A cancelled drag whose release fails reports Failed, not Cancelled. A cancelled click hold
  // differs: it stays Cancelled even then.
  Delivery cancel_release_fails;
  cancel_release_fails.cancel_at(30);
  cancel_release_fails.desk.status = [](const std::string& op, int nth) { return op == "post_mouse" && nth == 1 ? -104 : 0; };
  EXPECT_EQ(error_of(cancel_release_fails.run(kDrag140)), "PID drag cancellation mouseUp failed with native status -104");
}

// The click count travels as an argument on a single press and release pair. Both routes are run
// because exclusive mode posts through the session calls and background mode posts to the process.
TEST(ActionDelivery, PidEventDoubleClickIsOnePressAndOneReleaseWithCountTwo) {
  for (const bool exclusive : {false, true}) {
    Delivery d;
    const auto outcome = d.run(
        R"({"type":"click","id":"c","atMs":0,"targetId":"w","pointerGestureId":"g","point":[0.5,0.5],
            "method":"pidEvent","clickCount":2,"holdMs":90})",
        exclusive);
    // Null evidence alone would also fit a failure, so the alternative is checked with it.
    ASSERT_TRUE(evidence_of(outcome).is_null() &&
                std::holds_alternative<ExternalActionOutcome::Delivered>(outcome.value)) << error_of(outcome);
    const auto buttons = d.desk.of(exclusive ? "session_mouse" : "post_mouse");
    ASSERT_EQ(buttons.size(), 2u);
    // Session calls take no pid, so their recorded arguments begin at the button.
    const std::string prefix = exclusive ? "" : "501 ";
    EXPECT_EQ(buttons[0].args, prefix + "0 down 2 500 500");
    EXPECT_EQ(buttons[1].args, prefix + "0 up 2 500 500");
    EXPECT_EQ(buttons[0].ms, 0u);
    EXPECT_EQ(buttons[1].ms, 90u);
    // Only the exclusive route moves the real pointer, once for the whole click.
    EXPECT_EQ(d.desk.of("session_mouse_moved").size(), exclusive ? 1u : 0u);
  }
}

// Posting a press can take a while on a busy machine: the hold still lasts its full length after it.
TEST(ActionDelivery, HoldsCountFromThePressWhenPostingItTakesTime) {
  const struct {
    std::string_view action, op;
  } cases[] = {
      {R"({"type":"click","id":"c","atMs":0,"targetId":"w","pointerGestureId":"g","point":[0.5,0.5],
           "method":"pidEvent","holdMs":90})",
       "post_mouse"},
      {R"({"type":"key","id":"k","atMs":0,"targetId":"w","keyCode":36,"holdMs":90})", "post_key"},
  };
  for (const auto& c : cases) {
    Delivery d;
    // Advancing the clock inside the status callback makes the first post cost 70 ms. Only the
    // press is slowed, so a hold measured from the action's start would show a gap of 90 ms, not
    // 160.
    d.desk.status = [&d, op = std::string(c.op)](const std::string& called, int nth) {
      if (called == op && nth == 0) d.desk.advance(std::chrono::milliseconds(70));
      return 0;
    };
    const auto outcome = d.run(c.action);
    ASSERT_TRUE(std::holds_alternative<ExternalActionOutcome::Delivered>(outcome.value)) << error_of(outcome);
    const auto posts = d.desk.of(std::string(c.op));
    ASSERT_EQ(posts.size(), 2u) << c.op;
    EXPECT_EQ(posts[1].ms - posts[0].ms, 160u) << c.op;  // 70 ms posting the press, then the 90 ms hold
  }
}

// Three ways for a held click to end: cancelled during the hold, failing on the release, and
// failing before anything is pressed.
TEST(ActionDelivery, ClickHoldEndsReleasedWhateverHappens) {
  constexpr std::string_view click = R"({"type":"click","id":"c","atMs":0,"targetId":"w","pointerGestureId":"g",
      "point":[0.5,0.5],"method":"pidEvent","holdMs":90})";
  {
    Delivery d;  // cancelled during the hold, and the release fails: still cancelled
    d.cancel_at(40);
    d.desk.status = [](const std::string& op, int nth) { return op == "post_mouse" && nth == 1 ? -104 : 0; };
    EXPECT_TRUE(cancelled(d.run(click)));
    ASSERT_EQ(d.desk.of("post_mouse").size(), 2u);
    // The flag rises at 40 ms, and one sleep of at most 8 ms may already be running, so the
    // release comes by 48 ms and not at the planned 90.
    EXPECT_LE(d.desk.of("post_mouse")[1].ms, 48u);
  }
  {
    // The same failing release without a cancellation is reported as the action's error.
    Delivery d;
    d.desk.status = [](const std::string& op, int nth) { return op == "post_mouse" && nth == 1 ? -104 : 0; };
    EXPECT_EQ(error_of(d.run(click)), "PID mouseUp failed with native status -104");
  }
  {
    Delivery d;  // the exclusive press's cursor move fails: nothing pressed
    d.desk.status = [](const std::string& op, int) { return op == "session_mouse_moved" ? -103 : 0; };
    EXPECT_EQ(error_of(d.run(click, true)), "PID mouseDown failed with native status -103");
    EXPECT_TRUE(d.desk.of("session_mouse").empty());
  }
}

// Naming no method gives Accessibility delivery here. That route has no press and release pair,
// and clickCount 2 still makes a single ax_press call.
TEST(ActionDelivery, AccessibilityClicksAreOneCallAndSelectClicksCarryEvidence) {
  Delivery twice;
  ASSERT_TRUE(evidence_of(twice.run(R"({"type":"click","id":"c","atMs":0,"targetId":"w","pointerGestureId":"g",
      "point":[0.5,0.5],"clickCount":2})")).is_null());
  EXPECT_EQ(twice.desk.calls.size(), 1u);
  EXPECT_EQ(twice.desk.of("ax_press").size(), 1u);

  // Both halves of one select interaction share a schedule and the id s1; the index given to run
  // picks which is delivered, 0 for the trigger and 1 for the option.
  constexpr std::string_view select = R"({"type":"click","id":"c","atMs":0,"targetId":"w","pointerGestureId":"g",
      "point":[0.5,0.5],"selectInteractionId":"s1","selectPhase":"trigger"},
      {"type":"click","id":"o","atMs":500,"targetId":"w","pointerGestureId":"g2",
      "point":[0.5,0.5],"selectInteractionId":"s1","selectPhase":"option","optionLabel":"Large"})";
  Delivery trigger;
  // The trigger goes through plain ax_press, so its evidence has a null label and claims no label
  // check.
  EXPECT_EQ(evidence_of(trigger.run(select)),
            (json::Value{{"delivery", "accessibility-select-click"}, {"selectInteractionId", "s1"},
                         {"selectPhase", "trigger"}, {"optionLabel", nullptr}, {"exactOptionLabelVerified", false}}));
  EXPECT_EQ(trigger.desk.of("ax_press").size(), 1u);

  Delivery option;
  // The option goes through the exact-option call with its label, and only then does the evidence
  // say the label was verified.
  EXPECT_EQ(evidence_of(option.run(select, false, 1)),
            (json::Value{{"delivery", "accessibility-select-click"}, {"selectInteractionId", "s1"},
                         {"selectPhase", "option"}, {"optionLabel", "Large"}, {"exactOptionLabelVerified", true}}));
  ASSERT_EQ(option.desk.of("ax_press_exact_option").size(), 1u);
  EXPECT_EQ(option.desk.of("ax_press_exact_option")[0].args, "501 Large 500 500");

  Delivery named;
  // Every call is refused here; the message shows that a named accessibilityAction has its own
  // error wording.
  named.desk.status = [](const std::string&, int) { return -25206; };
  EXPECT_EQ(error_of(named.run(R"({"type":"click","id":"c","atMs":0,"targetId":"w","pointerGestureId":"g",
      "point":[0.5,0.5],"accessibilityAction":"AXShowMenu"})")),
            "AX advertised action failed with native status -25206");
}

// Whole-number steps must not lose the remainder: 100 over 3 goes out as 33, 33, 34 and -10 as -3,
// -3, -4. The steps start at 0, 120 and 240 ms, a third of 360 apart.
TEST(ActionDelivery, ScrollStepsAddUpToTheDeltasOnTheirTimes) {
  Delivery d;
  ASSERT_TRUE(std::holds_alternative<ExternalActionOutcome::Delivered>(
      d.run(R"({"type":"scroll","id":"s","atMs":0,"targetId":"w","point":[0.5,0.5],"deltaX":-10,"deltaY":100,
                "durationMs":360,"steps":3})", true).value));
  const auto steps = d.desk.of("post_scroll");
  ASSERT_EQ(steps.size(), 3u) << "scroll goes to the process in exclusive mode too";
  EXPECT_EQ(steps[0].args, "501 -3 33 500 500");
  EXPECT_EQ(steps[1].args, "501 -3 33 500 500");
  EXPECT_EQ(steps[2].args, "501 -4 34 500 500");
  EXPECT_EQ(steps[0].ms, 0u);
  EXPECT_EQ(steps[1].ms, 120u);
  EXPECT_EQ(steps[2].ms, 240u);
  // The last step is posted at 240 ms, yet the action still fills its full 360 ms, the span
  // validation counts for it.
  EXPECT_EQ(d.desk.now_ms(), 360u);
  EXPECT_TRUE(d.desk.of("session_mouse_moved").empty());
}

// The escaped pair d83d de00 is one scalar value in two UTF-16 units. Both units must share an
// event, since half a pair is not a character.
TEST(ActionDelivery, TextSendsOneScalarValuePerEventOnItsInterval) {
  Delivery d;
  ASSERT_TRUE(std::holds_alternative<ExternalActionOutcome::Delivered>(
      d.run(R"({"type":"typeText","id":"t","atMs":0,"targetId":"w","text":"a\ud83d\ude00","intervalMs":35})").value));
  const auto keys = d.desk.of("post_unicode");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].args, "501 0061");
  EXPECT_EQ(keys[1].args, "501 d83d de00");
  EXPECT_EQ(keys[1].ms, 35u);
  EXPECT_EQ(d.desk.now_ms(), 35u) << "no wait after the last character";
}

// Text can end early in three ways, and in each the characters already sent stay sent while the
// rest are not posted.
TEST(ActionDelivery, TextStopsOnLostTrustAlertsAndCancel) {
  constexpr std::string_view text = R"({"type":"typeText","id":"t","atMs":0,"targetId":"w","text":"abcdefgh"})";
  Delivery trust;
  // The third character is refused, so three calls are recorded and the other five characters are
  // not attempted.
  trust.desk.status = [](const std::string& op, int nth) { return op == "post_unicode" && nth == 2 ? -100 : 0; };
  EXPECT_EQ(error_of(trust.run(text)), "Unicode key lost Accessibility permission");
  EXPECT_EQ(trust.desk.of("post_unicode").size(), 3u);

  Delivery alert;  // guards: the action's, then before characters 0 and 4
  // Lookup 2 is the guard ahead of character 4, so exactly four characters are out when the alert
  // stops the text.
  alert.desk.alert = [](std::int32_t, int nth) -> std::optional<std::string> {
    return nth == 2 ? std::optional<std::string>("Stopped the take") : std::nullopt;
  };
  const auto stopped = alert.run(text);
  ASSERT_TRUE(std::holds_alternative<ExternalActionOutcome::AlertStop>(stopped.value));
  EXPECT_EQ(alert.desk.of("post_unicode").size(), 4u);

  Delivery cancel;
  cancel.cancel_at(40);
  EXPECT_TRUE(cancelled(cancel.run(text)));
  EXPECT_EQ(cancel.desk.of("post_unicode").size(), 2u);
}

// 0x120000 is command 0x100000 with shift 0x20000. Exactly two calls are expected, so the
// modifiers get no key events of their own, and the release carries the same flags as the press.
TEST(ActionDelivery, KeyFlagsRideOnTheKeyEventsAlone) {
  Delivery d;
  ASSERT_TRUE(std::holds_alternative<ExternalActionOutcome::Delivered>(
      d.run(R"({"type":"key","id":"k","atMs":0,"targetId":"w","keyCode":8,"modifiers":["command","shift"],
                "holdMs":55})").value));
  ASSERT_EQ(d.desk.calls.size(), 2u);
  EXPECT_EQ(d.desk.calls[0].args, "501 8 0x120000 down");
  EXPECT_EQ(d.desk.calls[1].args, "501 8 0x120000 up");
  EXPECT_EQ(d.desk.calls[1].ms, 55u);
}

TEST(ActionDelivery, AlertGuardComesFirstAndExclusiveFocusOnlyMovesTheCursor) {
  Delivery guarded;
  guarded.desk.alert = [](std::int32_t pid, int) -> std::optional<std::string> {
    return pid == 501 ? std::optional<std::string>("alert text") : std::nullopt;
  };
  const auto outcome = guarded.run(R"({"type":"focus","id":"f","atMs":0,"targetId":"w","point":[0.5,0.5]})");
  ASSERT_TRUE(std::holds_alternative<ExternalActionOutcome::AlertStop>(outcome.value));
  EXPECT_EQ(std::get<ExternalActionOutcome::AlertStop>(outcome.value).text, "alert text");
  // The alert ends the action before any native operation is recorded.
  EXPECT_TRUE(guarded.desk.calls.empty());

  Delivery focus;
  focus.run(R"({"type":"focus","id":"f","atMs":0,"targetId":"w","point":[0.25,0.5]})", true);
  // In exclusive mode focus is one cursor move with no Accessibility call and no click; x is 100 +
  // 0.25 × 800 = 300.
  ASSERT_EQ(focus.desk.calls.size(), 1u);
  EXPECT_EQ(focus.desk.calls[0].op, "session_mouse_moved");
  EXPECT_EQ(focus.desk.calls[0].args, "300 500");

  Delivery background;
  // The same kind of action in background mode goes through Accessibility instead, as the error's
  // wording shows.
  background.desk.status = [](const std::string&, int) { return -100; };
  EXPECT_EQ(error_of(background.run(R"({"type":"focus","id":"f","atMs":0,"targetId":"w","point":[0.5,0.5]})")),
            "AX focus lost Accessibility permission");
}

TEST(ActionDelivery, WaitLetsARaisedFlagWinAndNeverSleepsPastEightMs) {
  FakeDesk desk;
  const DeliveryPorts ports = desk.ports();
  std::atomic<bool> cancel{true};
  // The deadline is already a second past, so a wait that looked at the clock first would answer
  // Reached.
  EXPECT_EQ(wait_until_start_or_cancel(ports.clock, desk.now() - std::chrono::seconds(1), cancel), WaitResult::Cancelled);
  cancel = false;
  EXPECT_EQ(wait_until_start_or_cancel(ports.clock, desk.now() + std::chrono::milliseconds(100), cancel),
            WaitResult::Reached);
  EXPECT_EQ(desk.now_ms(), 100u);  // the fake's sleep checks the 8 ms ceiling
}

}  // namespace
}  // namespace fw::external_action
