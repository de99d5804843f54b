// The shadow pointer's point along a polyline and its playback on a virtual wall clock: due times,
// frame pacing, the pressed flag of drags, the 60 s hold and its clear, and the supersede by a newer
// generation.
#include "external_action_driver/shadow_pointer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw::external_action {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

TEST(ShadowPointAt, WalksThePolylineByArcLength) {
  const std::vector<ShadowPoint> elbow = {{0, 0}, {10, 0}, {10, 30}};  // lengths 10 and 30
  const struct {
    std::vector<ShadowPoint> points;
    double p;
    std::optional<ShadowPoint> at;
  } cases[] = {
      {{}, 0.5, std::nullopt},
      {{{3, 4}}, 0.0, ShadowPoint{3, 4}},
      {{{3, 4}}, 0.7, ShadowPoint{3, 4}},
      {{{5, 5}, {5, 5}, {5, 5}}, 0.3, ShadowPoint{5, 5}},  // coincident: the last point
      {{{0, 0}, {0, 0}, {8, 0}}, 0.5, ShadowPoint{4, 0}},  // a zero-length first segment is walked over
      {elbow, 0.0, ShadowPoint{0, 0}},
      {elbow, 0.125, ShadowPoint{5, 0}},
      {elbow, 0.25, ShadowPoint{10, 0}},
      {elbow, 0.5, ShadowPoint{10, 10}},
      {elbow, 1.0, ShadowPoint{10, 30}},
  };
  for (const auto& c : cases) {
    const std::optional<ShadowPoint> at = shadow_point_at(c.points, c.p);
    ASSERT_EQ(at.has_value(), c.at.has_value()) << c.p;
    if (!at) continue;
    EXPECT_NEAR(at->x, c.at->x, 1e-9) << c.p;
    EXPECT_NEAR(at->y, c.at->y, 1e-9) << c.p;
  }
}

// A playback stepped on virtual clocks; every publication is logged as "<wall ms> <what>".
class Rig {
 public:
  std::uint64_t wall = 1'000'000;
  std::chrono::steady_clock::time_point mono{};
  std::atomic<std::uint64_t> generation{7};
  Lines published;

  std::unique_ptr<ShadowPlayback> playback(std::vector<ShadowPath> paths, std::uint64_t start) {
    ShadowPorts ports;
    ports.wall_ms = [this] { return wall; };
    ports.monotonic = [this] { return mono; };
    ports.set_point = [this](std::optional<ShadowPoint> p) {
      published.push_back(p ? fmt::format("{} at {},{}", wall, p->x, p->y) : fmt::format("{} cleared", wall));
    };
    ports.set_pressed = [this](bool pressed) { published.push_back(fmt::format("{} pressed {}", wall, pressed)); };
    ports.generation = &generation;
    return std::make_unique<ShadowPlayback>(std::move(paths), 7, start, std::move(ports));
  }

  // Steps until the playback ends or `limit` steps ran; answers the pauses it asked for.
  std::vector<std::int64_t> run(ShadowPlayback& p, std::size_t limit = 100000) {
    std::vector<std::int64_t> pauses;
    while (limit-- > 0) {
      const auto pause = p.step();
      if (!pause) break;
      pauses.push_back(pause->count());
      wall += static_cast<std::uint64_t>(pause->count());
      mono += *pause;
    }
    return pauses;
  }
};

TEST(ShadowPlayback, WaitsForTheDueTimeInFramesThenMovesAlongTheGesture) {
  Rig rig;
  auto p = rig.playback({{{{0, 0}, {32, 0}}, 40, 32, false}}, rig.wall);
  const std::vector<std::int64_t> pauses = rig.run(*p, 6);
  // 40 ms to the due time in frames of at most 16 ms, frames until the end, then the hold's checks.
  EXPECT_EQ(pauses, (std::vector<std::int64_t>{16, 16, 8, 16, 16, 100}));
  EXPECT_EQ(rig.published, (Lines{"1000040 at 0,0", "1000040 pressed false", "1000056 at 16,0", "1000056 pressed false",
                                  "1000072 at 32,0", "1000072 pressed false"}));
}

TEST(ShadowPlayback, DurationZeroAndAPastStartShowFinalPointsAtOnce) {
  Rig rig;
  // Started 1 s ago: the first gesture is over (its last point only), the second is half-way.
  auto p = rig.playback({{{{0, 0}, {10, 10}}, 0, 200, false}, {{{5, 5}}, 0, 0, false}, {{{0, 0}, {100, 0}}, 500, 1000, false}},
                        rig.wall - 1000);
  rig.run(*p, 1);
  EXPECT_EQ(rig.published, (Lines{"1000000 at 10,10", "1000000 pressed false", "1000000 at 5,5", "1000000 pressed false",
                                  "1000000 at 50,0", "1000000 pressed false"}));
}

TEST(ShadowPlayback, ADragIsPressedWhileItMovesAndReleasedAfterItsLastFrame) {
  Rig rig;
  auto p = rig.playback({{{{0, 0}, {16, 0}}, 0, 16, true}, {{{1, 1}, {2, 2}}, 16, 0, false}, {{}, 20, 16, true}},
                        rig.wall);
  rig.run(*p, 4);
  EXPECT_EQ(rig.published, (Lines{"1000000 at 0,0", "1000000 pressed true", "1000016 at 16,0", "1000016 pressed true",
                                  "1000016 pressed false", "1000016 at 2,2", "1000016 pressed false",
                                  // the pointless drag publishes nothing but still releases at its end
                                  "1000036 pressed false"}));
}

TEST(ShadowPlayback, HoldsTheLastPointSixtySecondsThenClears) {
  for (const bool empty : {true, false}) {
    Rig rig;
    std::vector<ShadowPath> paths;
    if (!empty) paths.push_back({{{3, 4}}, 0, 0, false});
    auto p = rig.playback(paths, rig.wall);
    const std::vector<std::int64_t> pauses = rig.run(*p);
    EXPECT_EQ(pauses.size(), 600u) << empty;
    EXPECT_EQ(pauses.back(), 100) << empty;
    const Lines shown = empty ? Lines{"1060000 cleared"} : Lines{"1000000 at 3,4", "1000000 pressed false", "1060000 cleared"};
    EXPECT_EQ(rig.published, shown) << empty;
  }
}

TEST(ShadowPlayback, ANewerGenerationEndsItWithoutTouchingWhatIsShown) {
  struct Case {
    const char* when;
    std::size_t steps_before;  // steps run before the counter moves on
  } cases[] = {{"waiting", 1}, {"moving", 3}, {"holding", 8}};
  for (const Case& c : cases) {
    Rig rig;
    auto p = rig.playback({{{{0, 0}, {32, 0}}, 16, 32, false}}, rig.wall);
    rig.run(*p, c.steps_before);
    const Lines shown = rig.published;
    rig.generation.fetch_add(1);
    EXPECT_FALSE(p->step()) << c.when;
    EXPECT_EQ(rig.published, shown) << c.when;
  }
}

TEST(ShadowPlayback, TheTaskRunsEveryStepFromTheTimer) {
  Rig rig;
  auto playback = std::shared_ptr<ShadowPlayback>(rig.playback({{{{1, 1}}, 0, 0, false}}, rig.wall));
  std::vector<std::pair<std::int64_t, std::function<void()>>> timers;
  spawn_shadow_pointer_task(playback, [&](milliseconds pause, std::function<void()> task) {
    timers.emplace_back(pause.count(), std::move(task));
  });
  EXPECT_TRUE(rig.published.empty());  // nothing shown before the first timer
  std::size_t fired = 0;
  while (fired < timers.size()) {
    rig.mono += milliseconds(timers[fired].first);
    auto task = std::move(timers[fired].second);
    ++fired;
    task();
  }
  EXPECT_EQ(timers.front().first, 0);
  EXPECT_EQ(fired, 601u);
  EXPECT_EQ(rig.published.back(), "1000000 cleared");
}

}  // namespace
}  // namespace fw::external_action
