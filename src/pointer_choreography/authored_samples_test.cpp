// Authored pointer events on a private take with a hand-driven clock: point resolution, the
// timestamp rule, the click's three samples, the hold against the physical pointer and the refusals.
#include "pointer_choreography/authored_samples.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pointer_choreography/pointer_points.h"
#include "pointer_choreography/test_take.h"

namespace fw::pointer_choreography {
namespace {

using agent_bridge::AgentRecordingPointerEventArgs;
using testing::FakeClock;

// Pins the inclusive edges of the capture in each coordinate space: (800, 600) still resolves on
// an 800 x 600 capture, and anything past it is refused. Screen x 900.01 becomes 800.01 in capture
// points, which the refusal prints with one decimal as 800.0, so that text seems to name a point
// within range. NaN and infinity get the finite-number text instead of a range text.
TEST(PointerPoints, ResolveEveryEdgeOfTheCapture) {
  // The origin is not zero so that screen and capture input give different results: screen (900,
  // 650) less (100, 50) is the far corner (800, 600).
  const CaptureSpace capture{100, 50, 800, 600};
  // A row sets either `point` or `error`; the loop picks its branch by `point`, so a refused row
  // must leave it empty.
  struct Case {
    PointerCoordinateSpace space;
    double x, y;
    std::optional<Point> point;
    const char* error;
  };
  const Case cases[] = {
      {PointerCoordinateSpace::Capture, 0, 0, Point{0, 0}, nullptr},
      {PointerCoordinateSpace::Capture, 800, 600, Point{800, 600}, nullptr},
      {PointerCoordinateSpace::Screen, 100, 50, Point{0, 0}, nullptr},
      {PointerCoordinateSpace::Screen, 900, 650, Point{800, 600}, nullptr},
      {PointerCoordinateSpace::Screen, 900.01, 650,
       std::nullopt, "pointer resolves outside the active capture: (800.0, 600.0) is not within 0..800.0 x 0..600.0"},
      {PointerCoordinateSpace::Capture, -1, 3,
       std::nullopt, "pointer resolves outside the active capture: (-1.0, 3.0) is not within 0..800.0 x 0..600.0"},
      {PointerCoordinateSpace::Normalized, 1, 1, Point{800, 600}, nullptr},
      {PointerCoordinateSpace::Normalized, 0.5, 0.25, Point{400, 150}, nullptr},
      {PointerCoordinateSpace::Normalized, 1.0001, 0.5, std::nullopt, "normalized pointer x/y must be between 0 and 1"},
      {PointerCoordinateSpace::Normalized, NAN, 0.5, std::nullopt, "pointer x/y must be finite numbers"},
      {PointerCoordinateSpace::Capture, 1, INFINITY, std::nullopt, "pointer x/y must be finite numbers"},
  };
  for (const auto& c : cases) {
    auto got = resolve_pointer_point(c.space, capture, c.x, c.y);
    if (c.point) {
      // ASSERT rather than EXPECT because the next lines dereference the result; a failure here
      // ends the whole table, not just this row.
      ASSERT_TRUE(got) << c.x << "," << c.y << ": " << got.error();
      EXPECT_DOUBLE_EQ(got->x, c.point->x);
      EXPECT_DOUBLE_EQ(got->y, c.point->y);
    } else {
      ASSERT_FALSE(got) << c.x << "," << c.y;
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// Takes the type before the space so that the space can default to capture points; the aggregate
// is filled in the order x, y, space, type.
AgentRecordingPointerEventArgs event(double x, double y, PointerEventType type,
                                     PointerCoordinateSpace space = PointerCoordinateSpace::Capture) {
  return {x, y, space, type};
}

// Runs events on one take in sequence, so each expected timestamp depends on the samples written
// before it. Reordering or adding an event shifts the later numbers.
TEST(AuthoredPointerEvents, TimestampsClicksAndRepliesFollowTheRules) {
  FakeClock clock;
  auto slot = testing::slot_with_take(clock, CaptureSpace{0, 0, 640, 480});
  const auto now = clock.reader();

  clock.ms += 250;
  // A click writes a position and a mouseDown at 250 and a mouseUp at 251; the reply carries the
  // time of the press, not of the release.
  auto click = inject_recording_pointer_event(*slot, event(10, 20, PointerEventType::Click), now);
  ASSERT_TRUE(click) << click.error();
  EXPECT_EQ(*click, (json::Value{{"recording", true}, {"eventType", "click"}, {"coordinateSpace", "capture"},
                                 {"captureX", 10.0}, {"captureY", 20.0}, {"timestampMs", 250}, {"clickEvents", 1}}));
  // Same millisecond: raised past the click's mouseUp at 251.
  auto second = inject_recording_pointer_event(*slot, event(0.5, 0.25, PointerEventType::Position,
                                                              PointerCoordinateSpace::Normalized), now);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["timestampMs"], 252);
  // Normalized input is scaled by the capture size: 0.5 x 640 = 320, and 0.25 x 480 = 120 in the
  // sample list below.
  EXPECT_EQ((*second)["captureX"], 320.0);
  // The clock still reads 250 but the last sample is at 252, so this one gets 253. A release alone
  // does not count as a click, so clickEvents stays 1.
  auto third = inject_recording_pointer_event(*slot, event(1, 1, PointerEventType::MouseUp), now);
  EXPECT_EQ((*third)["timestampMs"], 253);
  EXPECT_EQ((*third)["clickEvents"], 1);
  // Now 350 ms have passed since the take's start, which is beyond 253 + 1, so elapsed time
  // decides again and nothing is raised.
  clock.ms += 100;
  auto down = inject_recording_pointer_event(*slot, event(2, 2, PointerEventType::MouseDown), now);
  EXPECT_EQ((*down)["timestampMs"], 350);
  EXPECT_EQ((*down)["clickEvents"], 2);

  using recording::CursorPosition;
  // Timestamps may repeat within a click (position and mouseDown at 250) but do not go backwards
  // across the list.
  const std::vector<CursorPosition> expected = {
      {10, 20, 250, "position", std::nullopt}, {10, 20, 250, "mouseDown", std::nullopt},
      {10, 20, 251, "mouseUp", std::nullopt},  {320, 120, 252, "position", std::nullopt},
      {1, 1, 253, "mouseUp", std::nullopt},    {2, 2, 350, "mouseDown", std::nullopt}};
  EXPECT_EQ(testing::samples_of(*slot), expected);

  slot->with([&](std::optional<recording::ActiveRecording>& take) {
    ASSERT_TRUE(take->authored_pointer);
    EXPECT_EQ(take->authored_pointer->x, 2);
    EXPECT_TRUE(take->authored_input_seen);
    ASSERT_TRUE(take->takeover_not_before);
    // The clock has not moved since the mouseDown, so its current reading plus 300 ms is the
    // deadline set by that last event.
    EXPECT_EQ(*take->takeover_not_before, clock.at(clock.ms + 300));
  });
}

// The anchor is dropped only on the change from no authored position to a first one. A second
// authored event must leave an anchor set in between alone, or the physical pointer would lose its
// reference point during a hold.
TEST(AuthoredPointerEvents, FirstAuthoredPositionDropsThePhysicalAnchor) {
  FakeClock clock;
  auto slot = testing::slot_with_take(clock, CaptureSpace{0, 0, 100, 100});
  slot->with([](std::optional<recording::ActiveRecording>& take) { take->physical_pointer_baseline = Point{5, 5}; });
  ASSERT_TRUE(inject_recording_pointer_event(*slot, event(1, 1, PointerEventType::Position), clock.reader()));
  slot->with([](std::optional<recording::ActiveRecording>& take) {
    EXPECT_FALSE(take->physical_pointer_baseline);
    take->physical_pointer_baseline = Point{7, 7};  // the poller's anchor while the authored point holds
  });
  // The take already has an authored position here, so the anchor at (7, 7) has to survive this
  // call.
  ASSERT_TRUE(inject_recording_pointer_event(*slot, event(2, 2, PointerEventType::Position), clock.reader()));
  slot->with([](std::optional<recording::ActiveRecording>& take) { EXPECT_TRUE(take->physical_pointer_baseline); });
}

// Goes through the refusals in turn: no take, a take without a capture space, and a point outside
// the capture. Besides the text, it checks that the take is left as it was.
TEST(AuthoredPointerEvents, RefusalsWriteNothing) {
  FakeClock clock;
  recording::SessionSlot empty;
  auto none = inject_recording_pointer_event(empty, event(1, 1, PointerEventType::Click), clock.reader());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No recording is active; call recording_start first");
  // A refused event must not create a take in an empty slot.
  EXPECT_FALSE(empty.with([](auto& take) { return take.has_value(); }));

  auto spaceless = testing::slot_with_take(clock, std::nullopt);
  auto no_space = inject_recording_pointer_event(*spaceless, event(1, 1, PointerEventType::Click), clock.reader());
  EXPECT_EQ(no_space.error(), "The active recording does not expose a capture coordinate space");

  auto slot = testing::slot_with_take(clock, CaptureSpace{0, 0, 100, 100});
  auto outside = inject_recording_pointer_event(*slot, event(101, 1, PointerEventType::Click), clock.reader());
  EXPECT_EQ(outside.error(), "pointer resolves outside the active capture: (101.0, 1.0) is not within 0..100.0 x 0..100.0");
  // The point is refused before any sample, hold or authored flag is written; a click at x = 101
  // on a 100-wide capture leaves no partial position sample behind.
  EXPECT_TRUE(testing::samples_of(*slot).empty());
  slot->with([](std::optional<recording::ActiveRecording>& take) {
    EXPECT_FALSE(take->authored_input_seen);
    EXPECT_FALSE(take->authored_pointer);
  });
}

// At 2^64 - 1 a plain + 1 would wrap to 0 and put the release before its press; saturating gives
// both samples the same timestamp instead. The count is 1 because only the press is counted.
TEST(AuthoredPointerEvents, ClickAtTheLargestTimestampSaturates) {
  std::vector<recording::CursorPosition> samples;
  append_authored_click(samples, UINT64_MAX, 1, 2);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[1].timestamp, UINT64_MAX);
  EXPECT_EQ(samples[1].event_type, "mouseUp");
  EXPECT_EQ(count_mouse_down_samples(samples), 1u);
}

}  // namespace
}  // namespace fw::pointer_choreography
