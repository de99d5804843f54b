// Shaping and timing of pointer paths: the golden values of the hand-motion table, the automatic
// durations and the sample grid, plus a property sweep over random paths.
#include "pointer_choreography/pointer_path_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace fw::pointer_choreography {
namespace {

TEST(PointerPathShape, FixtureRowsHashQuarterPoints) {
  struct Row {
    Point start, end;
    int row;
  };
  // The table reaches each of the three rows. The last two starts differ by only 0.001 but fall on
  // opposite sides of the rounding step: 0.125 * 4 = 0.5 gives 1, while 0.124 * 4 = 0.496 gives 0.
  const Row rows[] = {
      {{0, 0}, {1, 1}, 0},
      {{0, 0}, {200, 100}, 1},
      {{0, 0}, {100, 50}, 2},
      {{0.125, 0}, {0, 0}, 1},  // 0.5 quarter points round away from zero, to 1
      {{0.124, 0}, {0, 0}, 2},  // rounds to 0
  };
  for (const auto& r : rows) {
    EXPECT_EQ(select_fixture_row(r.start, r.end), r.row) << r.start.x << "," << r.start.y << " -> " << r.end.x;
  }
}

TEST(PointerPathShape, NaturalCurveTakesTheSideWithTheLargerMargin) {
  const auto plan = build_pointer_path({{0, 0}, {200, 100}}, PointerPathShape::Natural, 1000, 1000);
  ASSERT_EQ(plan.fixture_row, 1);
  // The curve bows towards larger y, away from the top edge that the start lies on: at x = 60.38
  // the straight line would be at y = 30.19, the curve is at 46.59. Point 9 passes the end by 0.01
  // in x before the last point settles on it.
  const Point expected[] = {{0, 0},          {11.53, 10.19},  {60.38, 46.59},  {99.24, 70.52},
                            {125.47, 83.36}, {148.83, 93.29}, {166.47, 96.81}, {180.09, 97.07},
                            {190.94, 97.67}, {200.01, 99.58}, {200, 100}};
  ASSERT_EQ(plan.points.size(), 11u);
  for (std::size_t k = 0; k < 11; ++k) {
    EXPECT_NEAR(plan.points[k].x, expected[k].x, 0.005) << k;
    EXPECT_NEAR(plan.points[k].y, expected[k].y, 0.005) << k;
  }
  ASSERT_TRUE(plan.time_fractions);
  // Compared exactly, so the fraction has to come from dividing k by 10. Multiplying 3 by 0.1
  // gives a slightly larger double and would fail here.
  EXPECT_EQ((*plan.time_fractions)[3], 3 / 10.0);
  EXPECT_EQ(plan.points.front().x, 0);
  EXPECT_EQ(plan.points.back().y, 100);

  // Every bent candidate along the top edge dips below y = 0: the straight line, evenly spaced.
  const auto flat = build_pointer_path({{0, 0}, {200, 0}}, PointerPathShape::Natural, 1000, 1000);
  // The row stays set although the bend is gone, so this plan still counts as a natural two-point
  // curve.
  ASSERT_EQ(flat.fixture_row, 2);
  for (std::size_t k = 0; k < 11; ++k) {
    // Ten equal steps over 200 points put point k at 20 * k.
    EXPECT_NEAR(flat.points[k].x, 20.0 * static_cast<double>(k), 1e-9);
    EXPECT_EQ(flat.points[k].y, 0);
  }
}

TEST(PointerPathShape, CornerCuttingAndDirectPlans) {
  // Shaping multiplies the point count by four here: 3 points become 12, and 64 become 256. The
  // second result is exactly kMaxPlanPoints, which is why the schedule must still accept it.
  const auto three = build_pointer_path({{0, 0}, {100, 0}, {100, 100}}, PointerPathShape::Natural, 500, 500);
  EXPECT_EQ(three.points.size(), 12u);
  EXPECT_FALSE(three.fixture_row);
  EXPECT_FALSE(three.time_fractions);
  std::vector<Point> many;
  for (int i = 0; i < 64; ++i) many.push_back({static_cast<double>(i), static_cast<double>(i % 2)});
  const auto big = build_pointer_path(many, PointerPathShape::Natural, 500, 500);
  EXPECT_EQ(big.points.size(), 256u);
  EXPECT_TRUE(schedule_pointer_path(big, 500, PointerEasing::Natural));
  const auto direct = build_pointer_path({{1, 2}, {3, 4}}, PointerPathShape::Direct, 500, 500);
  EXPECT_EQ(direct.points.size(), 2u);
  EXPECT_FALSE(direct.fixture_row);
}

TEST(PointerPathShape, AutomaticDurationsFollowTheDiagonal) {
  // The diagonal of 1440 x 900 is about 1698 points. Length 0 gets the lower limit of 160 ms and
  // length 2000, longer than the diagonal, the upper limit of 1800. Growth between them is not a
  // straight line: 10 to 45 points adds 250 ms, 45 to 100 only 11.
  const std::pair<double, std::uint64_t> cases[] = {{0, 160}, {10, 189}, {45, 439}, {100, 450}, {1000, 1309}, {2000, 1800}};
  for (const auto& [length, ms] : cases) {
    EXPECT_EQ(automatic_pointer_duration_ms(std::nullopt, {{0, 0}, {length, 0}}, 1440, 900), ms) << length;
  }
  // A given duration is returned as it is, even below kMinPathDurationMs. The range check belongs
  // to schedule_pointer_path, which refuses the same 139.
  EXPECT_EQ(automatic_pointer_duration_ms(139, {{0, 0}, {1000, 0}}, 1440, 900), 139u);
}

TEST(PointerPathShape, ScheduleGridAndEasings) {
  const auto direct = build_pointer_path({{0, 0}, {800, 0}}, PointerPathShape::Direct, 1000, 1000);
  // Both durations need 19 samples: 140 / 8 = 17.5 rounds up to 18, 144 / 8 is 18, and the sample
  // at 0 adds one. Sample 17 is at 136 ms, so the last gap is 4 ms for the first and 8 ms for the
  // second.
  for (const std::uint64_t d : {140u, 144u}) {
    auto samples = schedule_pointer_path(direct, d, PointerEasing::Linear);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 19u) << d;
    EXPECT_EQ((*samples)[17].offset_ms, 136u);
    EXPECT_EQ(samples->back().offset_ms, d);
    EXPECT_EQ(samples->back().x, 800);
  }
  // Gives the share of the path covered at `offset`, which must be a multiple of 8 no greater than
  // 800 to name a sample. The divisor 800 is the path's length in points, not the duration.
  const auto at = [&](PointerEasing easing, std::uint64_t offset) {
    auto samples = schedule_pointer_path(direct, 800, easing);
    return (*samples)[offset / 8].x / 800;
  };
  EXPECT_NEAR(at(PointerEasing::Linear, 400), 0.5, 1e-12);
  EXPECT_NEAR(at(PointerEasing::EaseInOut, 400), 0.5, 1e-12);
  EXPECT_NEAR(at(PointerEasing::Linear, 200), 0.25, 1e-12);
  // A quarter of the time gives 3 * 0.25^2 - 2 * 0.25^3 = 0.1875 - 0.03125 = 0.15625.
  EXPECT_NEAR(at(PointerEasing::EaseInOut, 200), 0.15625, 1e-12);

  // With all points equal the total length is 0, so no position can come from dividing by it; each
  // sample has to rest on the point.
  const auto still = build_pointer_path({{5, 5}, {5, 5}, {5, 5}}, PointerPathShape::Direct, 10, 10);
  const auto resting = schedule_pointer_path(still, 300, PointerEasing::Natural);
  ASSERT_TRUE(resting);
  for (const auto& s : *resting) {
    EXPECT_EQ(s.x, 5);
    EXPECT_EQ(s.y, 5);
  }
  // Doubling back over a zero-length segment never stalls there.
  const auto back = build_pointer_path({{0, 0}, {100, 0}, {100, 0}, {0, 0}}, PointerPathShape::Direct, 200, 200);
  auto samples = schedule_pointer_path(back, 800, PointerEasing::Linear);
  // Sample 75 is at 600 ms, three quarters of the time: 150 of the 200 points are covered, 100 out
  // and 50 back, which leaves x = 50.
  EXPECT_NEAR((*samples)[75].x, 100 - (600.0 / 800 * 200 - 100), 1e-9);
}

TEST(PointerPathShape, ScheduleRefusesWhatTheTextsSay) {
  // This plan is valid and carries both a row and time fractions. The plans copied from it break
  // one rule each: `unnamed` keeps the fractions without a row, and `uneven` repeats a fraction,
  // so they no longer strictly increase.
  const auto ok = build_pointer_path({{0, 0}, {10, 10}}, PointerPathShape::Natural, 100, 100);
  PointerPathPlan one{std::nullopt, {{0, 0}}, std::nullopt};
  PointerPathPlan nan{std::nullopt, {{0, 0}, {NAN, 1}}, std::nullopt};
  PointerPathPlan unnamed = ok;
  unnamed.fixture_row.reset();
  PointerPathPlan uneven = ok;
  (*uneven.time_fractions)[4] = (*uneven.time_fractions)[3];
  const std::pair<std::expected<std::vector<TimedPointerSample>, std::string>, std::string> cases[] = {
      {schedule_pointer_path(one, 300, PointerEasing::Natural), "pointer path must contain 2..=256 points"},
      {schedule_pointer_path(ok, 139, PointerEasing::Natural), "pointer path durationMs must be between 140 and 5000"},
      {schedule_pointer_path(ok, 5001, PointerEasing::Natural), "pointer path durationMs must be between 140 and 5000"},
      {schedule_pointer_path(nan, 300, PointerEasing::Natural), "pointer path points must be finite numbers"},
      {schedule_pointer_path(unnamed, 300, PointerEasing::Natural), "timed pointer paths must identify a fixture template"},
      {schedule_pointer_path(uneven, 300, PointerEasing::Natural), "pointer path time fractions must increase from 0 to 1"},
  };
  for (const auto& [got, text] : cases) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), text);
  }
}

// The halves tell rounding away from zero from rounding to even, which would give 2 and -2. NaN
// and values beyond the 64-bit range need their own handling because a plain cast of them is
// undefined behaviour.
TEST(PointerPathShape, RoundingSaturatesAndZeroesNaN) {
  EXPECT_EQ(round_to_i64(2.5), 3);
  EXPECT_EQ(round_to_i64(-2.5), -3);
  EXPECT_EQ(round_to_i64(NAN), 0);
  EXPECT_EQ(round_to_i64(1e300), INT64_MAX);
  EXPECT_EQ(round_to_i64(-1e300), INT64_MIN);
}

// Random paths in random captures: both end points are hit, samples are at most 8 ms apart, and a
// natural plan between points inside the capture stays inside it.
TEST(PointerPathShape, PropertiesHoldForRandomPaths) {
  // The fixed seed repeats the same paths on every run, so a failing trial number can be
  // reproduced.
  std::mt19937_64 rng(84);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 500; ++trial) {
    const double w = 50 + unit(rng) * 2000, h = 50 + unit(rng) * 1200;
    std::vector<Point> points(2 + rng() % 6);
    for (auto& p : points) p = {unit(rng) * w, unit(rng) * h};
    // Forces two-point paths on every third trial. The odd ones among them, such as 3 and 9, are
    // also Natural, so the recorded-motion curve is certain to be exercised.
    if (trial % 3 == 0) points.resize(2);
    const auto shape = trial % 2 ? PointerPathShape::Natural : PointerPathShape::Direct;
    const auto easing = static_cast<PointerEasing>(trial % 3);
    const auto plan = build_pointer_path(points, shape, w, h);
    const std::uint64_t d = automatic_pointer_duration_ms(std::nullopt, plan.points, w, h);
    ASSERT_GE(d, 160u);
    ASSERT_LE(d, 1800u);
    auto samples = schedule_pointer_path(plan, d, easing);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_EQ(samples->front().x, points.front().x);
    EXPECT_EQ(samples->front().y, points.front().y);
    EXPECT_EQ(samples->back().x, points.back().x);
    EXPECT_EQ(samples->back().y, points.back().y);
    // Integer form of ceil(d / 8) + 1: for d = 161, 168 / 8 + 1 = 22.
    EXPECT_EQ(samples->size(), (d + 7) / 8 + 1);
    for (std::size_t i = 1; i < samples->size(); ++i) {
      ASSERT_GT((*samples)[i].offset_ms, (*samples)[i - 1].offset_ms);
      ASSERT_LE((*samples)[i].offset_ms - (*samples)[i - 1].offset_ms, 8u);
    }
    if (shape == PointerPathShape::Natural) {
      // Only natural plans need this check: straight segments between points inside a rectangle
      // cannot leave it, but a bent curve can.
      for (const auto& s : *samples) {
        ASSERT_TRUE(s.x >= 0 && s.x <= w && s.y >= 0 && s.y <= h) << trial << ": " << s.x << "," << s.y;
      }
    }
  }
}

}  // namespace
}  // namespace fw::pointer_choreography
