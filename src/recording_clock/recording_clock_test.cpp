#include "recording_clock/recording_clock.h"

#include <limits>

#include <gtest/gtest.h>

namespace fw::recording {
namespace {

// Host times convert to recording-clock ms with halves rounding up and nothing before the anchor.
TEST(RecordingClock, HostTimesRoundHalfUpFromTheAnchor) {
  const RecordingClock clock{10'000'000'000, {5, 0}};
  struct Case {
    std::uint64_t host_ns;
    std::uint64_t ms;
  } cases[] = {
      {clock.host_anchor_ns - 1, 0},         {clock.host_anchor_ns, 0},
      {clock.host_anchor_ns + 499'999, 0},   {clock.host_anchor_ns + 500'000, 1},
      {clock.host_anchor_ns + 1'499'999, 1}, {clock.host_anchor_ns + 1'500'000, 2},
      {std::numeric_limits<std::uint64_t>::max(), (std::numeric_limits<std::uint64_t>::max() - clock.host_anchor_ns) / 1'000'000 + 1},
  };
  for (const Case& c : cases) EXPECT_EQ(clock_ms_from_host_ns(clock, c.host_ns), c.ms) << c.host_ns;
}

// Elapsed time truncates, never goes negative and saturates at the signed 64-bit maximum.
TEST(RecordingClock, ElapsedMillisecondsTruncate) {
  EXPECT_EQ(elapsed_ms({10, 0}, {12, 999'900'000}), 2999u);
  EXPECT_EQ(elapsed_ms({10, 900'000'000}, {11, 100'000'000}), 200u);
  EXPECT_EQ(elapsed_ms({10, 0}, {9, 0}), 0u);
  EXPECT_EQ(elapsed_ms({0, 0}, {std::numeric_limits<std::int64_t>::max() / 100, 0}),
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

// The host reading is taken at the midpoint of the two monotonic reads, clamped at 0.
TEST(RecordingClock, AnchorSubtractsElapsedAndHalfTheReadWindow) {
  EXPECT_EQ(host_anchor_from_readings(1'000, 3'000, 50'000, 3'400), 50'000u - 2'000 - 200);
  EXPECT_EQ(host_anchor_from_readings(5'000, 4'000, 50'000, 3'000), 50'000u);  // readings earlier: 0 each
  EXPECT_EQ(host_anchor_from_readings(0, 10'000, 5'000, 10'000), 0u);
}

// On the live clock the host domain is CLOCK_MONOTONIC itself: a host time taken now converts to
// about the elapsed ms, and 0 means "now".
TEST(RecordingClock, LiveClockSharesTheMonotonicDomain) {
  const MonotonicInstant zero = MonotonicInstant::now();
  const RecordingClock clock = new_recording_clock(zero);
  EXPECT_EQ(clock.started_at, zero);
  EXPECT_EQ(host_time_to_ns(123456789), 123456789u);
  const std::uint64_t before = clock_ms_now(clock);
  const std::uint64_t from_host = clock_ms_from_host_ns(clock, host_time_now());
  const std::uint64_t after = clock_ms_now(clock);
  EXPECT_LE(before, from_host);
  EXPECT_LE(from_host, after + 1);
  EXPECT_LE(clock_ms_from_host_ns(clock, 0), clock_ms_now(clock));
}

}  // namespace
}  // namespace fw::recording
