/*
 * Checks the UTC texts and the mapping between clocks against fixed values, with the edges of the
 * year range on both sides. The last two tests also read the real clocks, so they compare with
 * bounds there instead of exact values.
 */
#include "common/time.h"

#include <gtest/gtest.h>

namespace fw::time {
namespace {

TEST(Time, Rfc3339UtcWritesMillisecondsOnlyWhenNonZero) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // 007 shows the zero padding of the fraction, -1 the floor division before the epoch, and the
  // last entry the final millisecond that still has a text.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {1'797'257'644'000, "2026-12-14T14:14:04+00:00"},
      {1'797'257'644'123, "2026-12-14T14:14:04.123+00:00"},
      {1'797'257'644'007, "2026-12-14T14:14:04.007+00:00"},
      {-1, "1969-12-31T23:59:59.999+00:00"},
      {951'782'400'000, "2000-02-29T00:00:00+00:00"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339_utc(c.ms), c.text) << c.ms;
}

TEST(Time, YearsBeyondFourDigitsHaveNoText) {
  EXPECT_EQ(format_rfc3339_utc(253'402'300'800'000), std::nullopt);
  EXPECT_EQ(format_rfc3339_utc(-62'167'219'200'001), std::nullopt);  // just before year 0
  // The extremes lie far outside the day range that to_utc accepts, so they are refused before any
  // calendar conversion.
  EXPECT_EQ(format_rfc3339_utc(INT64_MAX), std::nullopt);
  EXPECT_EQ(format_rfc3339_utc(INT64_MIN), std::nullopt);
}

TEST(Time, FormatUtcFillsBundleNamePattern) {
  EXPECT_EQ(format_utc(1'797'257'644'123, "Recording %Y-%m-%d %H-%M-%S 100%%"),
            "Recording 2026-12-14 14-14-04 100%");
}

TEST(Time, NowIsAfter2020) { EXPECT_GT(now_unix_ms(), 1'577'836'800'000u); }

TEST(Time, EpochMsToInstantKeepsTheDistanceFromNowEitherWay) {
  using std::chrono::milliseconds;
  const auto mono = std::chrono::steady_clock::time_point(std::chrono::seconds(500));
  struct Case {
    std::uint64_t epoch_ms, now_ms;
    std::int64_t offset_ms;
  };
  // The last entry is capped at a century of 365-day years: 100 * 365 * 86'400'000 ms.
  const Case cases[] = {
      {1'000'030'000, 1'000'000'000, 30'000}, {1'000'000'000, 1'000'000'000, 0}, {999'998'000, 1'000'000'000, -2000},
      {0, 1'000'000'000, -1'000'000'000},     {UINT64_MAX, 0, 3'153'600'000'000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(epoch_ms_to_instant(c.epoch_ms, c.now_ms, mono), mono + milliseconds(c.offset_ms)) << c.epoch_ms;
  const auto live = epoch_ms_to_instant(now_unix_ms() + 1000) - std::chrono::steady_clock::now();
  // The 100 ms of slack covers the time that passes between the clock readings.
  EXPECT_GT(live, milliseconds(900));
  EXPECT_LE(live, milliseconds(1001));  // the wall clock reads whole ms
}

}  // namespace
}  // namespace fw::time
