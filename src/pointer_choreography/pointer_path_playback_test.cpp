// Pointer path playback on a private take with a hand-driven clock and timer queue: planned
// timestamps, the absolute and relative waits, the click, continuity and the identity check.
#include "pointer_choreography/pointer_path_playback.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "pointer_choreography/test_take.h"

namespace fw::pointer_choreography {
namespace {

using agent_bridge::AgentRecordingPointerPathArgs;
using testing::FakeClock;

// Runs timer tasks in instant order, moving the clock to each task's instant first.
class FakeTimers final : public PathTimers {
 public:
  // Holds the clock by reference, so the test's FakeClock must outlive these timers and every
  // advance made here is seen by the clock reader given to the player.
  explicit FakeTimers(FakeClock& clock) : clock_(clock) {}
  // Nothing runs here. Tasks wait in the queue keyed by whole milliseconds, and because a multimap
  // keeps insertion order for equal keys, two tasks due at the same millisecond run in the order
  // they were queued.
  void run_at(MonotonicInstant when, std::function<void()> task) override {
    queue_.emplace(when.total_ns() / 1'000'000, std::move(task));
  }
  // `before(ms)` runs before each task with the task's instant.
  void run_all(const std::function<void(std::int64_t)>& before = {}) {
    // A running task may queue further ones, so the loop takes the earliest entry afresh each
    // round instead of iterating over a fixed range.
    while (!queue_.empty()) {
      auto it = queue_.begin();
      auto [at, task] = std::move(*it);
      // The entry leaves the queue before its task runs, so whatever the task queues cannot be
      // mixed up with it.
      queue_.erase(it);
      // Taking the maximum keeps the clock from running backwards when a hook or a task has
      // already pushed it past this instant; an overdue task then runs at the current time.
      clock_.ms = std::max(clock_.ms, at);
      // Records the instant that was asked for, not the clock reading, so tests can check the
      // planned waits even when the clock is ahead.
      waits.push_back(at);
      if (before) before(at);
      task();
    }
  }
  std::vector<std::int64_t> waits;  // instants of the tasks run, in ms of the clock

 private:
  FakeClock& clock_;
  std::multimap<std::int64_t, std::function<void()>> queue_;
};

// The outer optional stays empty until the player answers; the inner expected then tells a reply
// from a refusal. Tests need both levels to see that nothing was answered too early.
struct Played {
  std::optional<std::expected<json::Value, std::string>> outcome;
};

// Direct shape with linear easing makes sample positions predictable, and a given duration
// bypasses the automatic one. The lead-in, settle and hold keep their defaults, which the tests
// below count as 450, 100 and 110 ms.
AgentRecordingPointerPathArgs direct_path(std::vector<AgentPointerPoint> points, std::uint64_t duration) {
  AgentRecordingPointerPathArgs args;
  args.points = std::move(points);
  args.duration_ms = duration;
  args.path_shape = PointerPathShape::Direct;
  args.easing = PointerEasing::Linear;
  return args;
}

TEST(PointerPathPlayback, SamplesCarryPlannedTimesAfterTheLeadIn) {
  FakeClock clock;
  auto slot = testing::slot_with_take(clock, CaptureSpace{0, 0, 1000, 1000});
  auto timers = std::make_shared<FakeTimers>(clock);
  // The take was made before this advance, so sample timestamps, which count from the take, begin
  // at 1000, while timer instants count from the clock value m0.
  clock.ms += 1000;  // base 1000
  const std::int64_t m0 = clock.ms;
  Played played;
  play_recording_pointer_path(slot, direct_path({{0, 0}, {140, 0}}, 140), timers,
                              [&](auto outcome) { played.outcome = std::move(outcome); }, clock.reader());
  EXPECT_FALSE(played.outcome);  // waiting for the lead-in
  timers->run_all();
  ASSERT_TRUE(played.outcome && *played.outcome) << played.outcome->error();
  const json::Value& reply = **played.outcome;
  // 450 ms of lead-in plus 140 ms of motion.
  EXPECT_EQ(reply["totalDurationMs"], 590);
  // Steps of 8 ms below 140 run from 0 to 136, which is 18 samples, and the end point at 140 makes
  // 19.
  EXPECT_EQ(reply["sampleCount"], 19);
  EXPECT_EQ(reply["startTimestampMs"], 1000);
  EXPECT_EQ(reply["endTimestampMs"], 1590);
  EXPECT_EQ(reply["automaticDuration"], false);
  EXPECT_EQ(reply["startAdjustedForContinuity"], false);
  EXPECT_EQ(reply["clickEvents"], 0);
  // Pins the number of reply fields, so adding or dropping one must be matched here.
  EXPECT_EQ(reply.size(), 21u);

  const auto samples = testing::samples_of(*slot);
  ASSERT_EQ(samples.size(), 19u);
  EXPECT_EQ(samples[0].timestamp, 1000u);
  // Sample 0 belongs to the start of the lead-in, so the lead-in gap lies between samples 0 and 1.
  // The last sample is left out because it sits at 1590, off the 8 ms grid.
  for (std::size_t i = 1; i < 18; ++i) EXPECT_EQ(samples[i].timestamp, 1000u + 450 + 8 * i) << i;
  EXPECT_EQ(samples.back().timestamp, 1590u);
  EXPECT_EQ(samples.back().x, 140);
  // Absolute waits from m0: the second sample after lead-in + 8, the last at lead-in + D.
  ASSERT_FALSE(timers->waits.empty());
  EXPECT_EQ(timers->waits.front(), m0 + 458);
  EXPECT_EQ(timers->waits.back(), m0 + 590);
}

TEST(PointerPathPlayback, ClickSettlesHoldsAndPausesThenAnswers) {
  FakeClock clock;
  auto slot = testing::slot_with_take(clock, CaptureSpace{0, 0, 1000, 1000});
  auto timers = std::make_shared<FakeTimers>(clock);
  auto args = direct_path({{0, 0}, {100, 100}}, 200);
  args.lead_in_ms = 0;
  args.click_at_end = true;
  args.pause_after_ms = 300;
  const std::int64_t m0 = clock.ms;
  Played played;
  play_recording_pointer_path(slot, args, timers, [&](auto outcome) { played.outcome = std::move(outcome); },
                              clock.reader());
  timers->run_all();
  ASSERT_TRUE(played.outcome && *played.outcome) << played.outcome->error();
  EXPECT_EQ((**played.outcome)["totalDurationMs"], 200 + 100 + 110 + 300);
  EXPECT_EQ((**played.outcome)["clickEvents"], 1);
  const auto samples = testing::samples_of(*slot);
  // 200 ms of motion gives 25 steps from 0 to 192 plus the end point, and the click adds a press
  // and a release.
  ASSERT_EQ(samples.size(), 26u + 2);
  EXPECT_EQ(samples[1].timestamp, 8u);  // lead-in 0: base, base + 8, …
  const auto& down = samples[samples.size() - 2];
  const auto& up = samples.back();
  EXPECT_EQ(down.event_type, "mouseDown");
  // Motion ends at 200 and the settle adds 100; the release follows 110 later, at 410. The pause
  // then delays only the answer, to 710.
  EXPECT_EQ(down.timestamp, 300u);
  EXPECT_EQ(up.event_type, "mouseUp");
  EXPECT_EQ(up.timestamp, 410u);
  EXPECT_EQ(up.x, 100);
  EXPECT_EQ(up.y, 100);
  // Settle counts from the planned end; hold and pause from when they begin.
  const std::vector<std::int64_t> tail(timers->waits.end() - 3, timers->waits.end());
  EXPECT_EQ(tail, (std::vector<std::int64_t>{m0 + 300, m0 + 410, m0 + 710}));
}

TEST(PointerPathPlayback, ContinuityMovesTheStartToTheLastAuthoredSample) {
  // The two gaps lie on either side of half a pixel. Both starts are moved onto the earlier
  // sample, but only the larger shift is reported as an adjustment.
  for (const double gap : {0.3, 5.0}) {
    FakeClock clock;
    auto slot = testing::slot_with_take(clock, CaptureSpace{50, 50, 500, 500});
    auto timers = std::make_shared<FakeTimers>(clock);
    ASSERT_TRUE(inject_recording_pointer_event(*slot, {100, 100, PointerCoordinateSpace::Capture, PointerEventType::Position},
                                               clock.reader()));
    // Screen points are offset by the capture origin of 50, so 150 + gap lands at 100 + gap in the
    // capture, right beside the injected position, and the end at 300 becomes 250.
    auto args = direct_path({{150 + gap, 150}, {300, 300}}, 200);
    args.coordinate_space = PointerCoordinateSpace::Screen;
    Played played;
    play_recording_pointer_path(slot, args, timers, [&](auto outcome) { played.outcome = std::move(outcome); },
                                clock.reader());
    timers->run_all();
    ASSERT_TRUE(played.outcome && *played.outcome);
    EXPECT_EQ((**played.outcome)["startAdjustedForContinuity"], gap > 0.5) << gap;
    const auto samples = testing::samples_of(*slot);
    // Index 0 is the injected position, so index 1 is the first sample of the path.
    EXPECT_EQ(samples[1].x, 100);
    EXPECT_EQ(samples[1].y, 100);
    EXPECT_EQ(samples.back().x, 250);
  }
}

TEST(PointerPathPlayback, RefusalsBeforeTheFirstSampleWriteNothing) {
  FakeClock clock;
  auto slot = testing::slot_with_take(clock, CaptureSpace{0, 0, 300, 300});
  auto timers = std::make_shared<FakeTimers>(clock);
  const auto refused = [&](AgentRecordingPointerPathArgs args, std::shared_ptr<recording::SessionSlot> on) {
    Played played;
    play_recording_pointer_path(on, std::move(args), timers, [&](auto outcome) { played.outcome = std::move(outcome); },
                                clock.reader());
    timers->run_all();
    EXPECT_TRUE(played.outcome && !*played.outcome);
    return played.outcome->error();
  };
  // This path does not click, so the case also shows that the settle limit is checked regardless.
  auto settle = direct_path({{0, 0}, {10, 10}}, 200);
  settle.settle_before_click_ms = 3000;
  auto pause = direct_path({{0, 0}, {10, 10}}, 200);
  pause.pause_after_ms = 2001;
  // Counts of 1 and 65, a pause of 2001 and durations of 139 and 5001 each sit one step outside
  // their range, so a shifted limit fails here.
  const std::pair<AgentRecordingPointerPathArgs, std::string> cases[] = {
      {direct_path({{0, 0}}, 200), "pointer path must contain 2..=64 points"},
      {direct_path(std::vector<AgentPointerPoint>(65), 200), "pointer path must contain 2..=64 points"},
      {settle, "pointer path settleBeforeClickMs must be between 0 and 2000"},
      {pause, "pointer path pauseAfterMs must be between 0 and 2000"},
      {direct_path({{0, 0}, {301, 10}}, 200),
       "pointer resolves outside the active capture: (301.0, 10.0) is not within 0..300.0 x 0..300.0"},
      {direct_path({{0, 0}, {10, 10}}, 139), "pointer path durationMs must be between 140 and 5000"},
      {direct_path({{0, 0}, {10, 10}}, 5001), "pointer path durationMs must be between 140 and 5000"},
  };
  // All cases share one take, so a stray sample from any refusal would show up in the check that
  // follows.
  for (const auto& [args, text] : cases) EXPECT_EQ(refused(args, slot), text);
  EXPECT_TRUE(testing::samples_of(*slot).empty());
  EXPECT_EQ(refused(direct_path({{0, 0}, {10, 10}}, 200), std::make_shared<recording::SessionSlot>()),
            "No recording is active; call recording_start first");
  EXPECT_EQ(refused(direct_path({{0, 0}, {10, 10}}, 200), testing::slot_with_take(clock, std::nullopt)),
            "The active recording does not expose a capture coordinate space");
}

TEST(PointerPathPlayback, StoppedOrReplacedTakeEndsThePath) {
  struct Case {
    bool replace;
    bool click;       // the take changes during the click's hold instead of the motion
    const char* text;
  };
  const Case cases[] = {
      {false, false, "Recording stopped before the pointer path completed"},
      {true, false, "The active recording changed before the pointer path completed"},
      {false, true, "Recording stopped before the pointer click completed"},
      {true, true, "The active recording changed before the pointer click completed"},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    auto slot = testing::slot_with_take(clock, CaptureSpace{0, 0, 500, 500});
    auto timers = std::make_shared<FakeTimers>(clock);
    auto args = direct_path({{0, 0}, {200, 200}}, 400);
    args.click_at_end = c.click;
    const std::int64_t m0 = clock.ms;
    std::optional<recording::ActiveRecording> stopped;
    Played played;
    play_recording_pointer_path(slot, args, timers, [&](auto outcome) { played.outcome = std::move(outcome); },
                                clock.reader());
    // The click case changes the take when the release is due; the other does so when the motion
    // sample at offset 200 is due.
    const std::int64_t change_at = c.click ? m0 + 450 + 400 + 100 + 110 : m0 + 450 + 200;
    timers->run_all([&](std::int64_t at) {
      // The second condition makes the change happen once; without it, another task at the same
      // instant would take the replacement out of the slot too.
      if (at != change_at || stopped) return;
      stopped = slot->take();
      if (c.replace) {
        clock.ms += 1;
        // The replacement has the same capture size as the first take, so geometry cannot tell the
        // two apart.
        slot->store(*testing::slot_with_take(clock, CaptureSpace{0, 0, 500, 500})->take());
      }
    });
    ASSERT_TRUE(stopped) << c.text;
    ASSERT_TRUE(played.outcome && !*played.outcome) << c.text;
    EXPECT_EQ(played.outcome->error(), c.text);
    // Earlier samples stay in the stopped take; the newer one holds none of this path.
    EXPECT_EQ(stopped->cursor_positions.size(), c.click ? 51u + 1 : 25u) << c.text;
    EXPECT_TRUE(testing::samples_of(*slot).empty()) << c.text;
  }
}

TEST(PointerPathPlayback, PlannedPathForTheTool) {
  AgentRecordingPointerPathArgs args;
  args.points = {{0, 0}, {200, 100}};
  auto planned = plan_pointer_path(args, 1000, 1000);
  ASSERT_TRUE(planned);
  EXPECT_TRUE(planned->automatic_duration);
  EXPECT_GE(planned->duration_ms, 160u);
  // Adding 7 before dividing rounds up, which counts the 8 ms steps below the duration; the end
  // point is the extra one. For 450 ms that is 57 + 1 = 58.
  EXPECT_EQ(planned->samples.size(), (planned->duration_ms + 7) / 8 + 1);
}

}  // namespace
}  // namespace fw::pointer_choreography
