// The pointer tracker against a scripted pointer and overlay set: which source wins, the events and
// their order, gaps, and the end of the task once its flag is cleared.
#include "overlay/overlay_cursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace fw::overlay {
namespace {

using recording::Point;

struct Rig {
  std::optional<Point> authored, shadow, system;  // system: bottom-left form
  bool pressed = false;
  std::vector<CaptureArea> displays = {{0, 0, 1512, 982}, {1512, 0, 1920, 1080}};
  double height = 982;
  int display_reads = 0;
  std::set<std::string> open = {"overlay", "overlay-1"};
  std::vector<std::string> sent;  // "<label> <event> <payload>"

  PointerSources sources() {
    PointerSources s;
    s.authored = [this] { return authored; };
    s.shadow = [this] { return shadow; };
    s.system_bottom_left = [this] { return system; };
    s.pressed = [this] { return pressed; };
    s.displays = [this] {
      ++display_reads;
      return displays;
    };
    s.main_display_height = [this] { return height; };
    return s;
  }
  OverlayTargets targets() {
    OverlayTargets t;
    t.is_open = [this](const std::string& label) { return open.count(label) > 0; };
    t.emit_to = [this](const std::string& label, const std::string& event, const json::Value& payload) {
      sent.push_back(label + " " + event + " " + json::write(payload));
    };
    return t;
  }
};

TEST(OverlayCursor, SystemPointerFromBottomLeft) {
  Rig rig;
  rig.system = Point{100, 900};
  OverlayCursorTracker tracker(rig.sources(), rig.targets());
  tracker.tick();
  EXPECT_THAT(rig.sent, testing::ElementsAre(
                            R"(overlay overlay-cursor {"absX":100.0,"absY":82.0,"displayIndex":0,"pressed":false,"x":100.0,"y":82.0})"));
}

TEST(OverlayCursor, AuthoredPointWinsAndShadowPressedCounts) {
  Rig rig;
  rig.system = Point{3000, 10};
  rig.shadow = Point{2000, 500};
  rig.authored = Point{110, 70};  // the source already adds its recording area's corner
  rig.pressed = true;
  OverlayCursorTracker tracker(rig.sources(), rig.targets());
  tracker.tick();
  rig.authored.reset();
  tracker.tick();
  EXPECT_THAT(rig.sent,
              testing::ElementsAre(
                  R"(overlay overlay-cursor {"absX":110.0,"absY":70.0,"displayIndex":0,"pressed":true,"x":110.0,"y":70.0})",
                  "overlay overlay-cursor-leave null",
                  R"(overlay-1 overlay-cursor {"absX":2000.0,"absY":500.0,"displayIndex":1,"pressed":true,"x":488.0,"y":500.0})"));
}

TEST(OverlayCursor, LeaveThenCursorInOneTickAndGapsSendNothing) {
  Rig rig;
  rig.height = 1080;
  OverlayCursorTracker tracker(rig.sources(), rig.targets());
  auto at = [&](double x, double top_y) {
    rig.sent.clear();
    rig.system = Point{x, rig.height - top_y};
    tracker.tick();
    return rig.sent;
  };
  EXPECT_EQ(at(1511, 10).size(), 1u);
  // x = 1512 is the first column of display 1.
  EXPECT_THAT(at(1512, 10), testing::ElementsAre("overlay overlay-cursor-leave null", testing::StartsWith("overlay-1 overlay-cursor {")));
  EXPECT_TRUE(at(1000, 1050).empty());  // below display 0: a gap
  EXPECT_THAT(at(1600, 20), testing::ElementsAre(testing::StartsWith("overlay-1 overlay-cursor {")));  // no second leave
  rig.open.erase("overlay");
  EXPECT_TRUE(at(10, 10).empty());  // no open overlay there: nothing, and the last display stays 1
  rig.open.insert("overlay");
  EXPECT_THAT(at(10, 10), testing::ElementsAre("overlay-1 overlay-cursor-leave null", testing::StartsWith("overlay overlay-cursor {")));
}

TEST(OverlayCursor, NonFiniteCoordinatesAreNullAndDisplaysAreReadEverySixtiethTick) {
  Rig rig;
  rig.shadow = Point{10, 10};
  OverlayCursorTracker tracker(rig.sources(), rig.targets());
  EXPECT_EQ(rig.display_reads, 1);
  for (int i = 0; i < 59; ++i) tracker.tick();
  EXPECT_EQ(rig.display_reads, 1);
  // Read again on the 60th tick: x − display x overflows to infinity and is sent as null.
  rig.displays = {{-1e308, 0, std::numeric_limits<double>::infinity(), 100}};
  rig.shadow = Point{1e308, 10};
  rig.sent.clear();
  tracker.tick();
  EXPECT_EQ(rig.display_reads, 2);
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(rig.sent[0], R"(overlay overlay-cursor {"absX":1e308,"absY":10.0,"displayIndex":0,"pressed":false,"x":null,"y":10.0})");
}

TEST(OverlayCursor, TaskEndsWithinOneTickOfTheFlag) {
  Rig rig;
  rig.shadow = Point{10, 10};
  OverlayCursorTracker tracker(rig.sources(), rig.targets());
  std::atomic<bool> active{true};
  int ticks = 0;
  // The flag is cleared while the task waits for its third tick.
  run_overlay_cursor_task(tracker, active, [&] {
    if (++ticks == 3) active = false;
  });
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(rig.sent.size(), 3u);  // the tick in hand still runs, none after it
}

}  // namespace
}  // namespace fw::overlay
