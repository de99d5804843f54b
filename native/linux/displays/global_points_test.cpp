// The mapping between global points and root pixels.
#include "displays/global_points.h"

#include <gtest/gtest.h>

namespace fw::native::points {
namespace {

// The automatic monitor spans root (0, 0) to (4320, 1800), so it contains both monitors below;
// that is what makes listed_monitors drop it when either is present.
const Monitor kScreen{"screen", 10, 0, 0, 4320, 1800, false, true, 77, 0, 0};
const Monitor kMain{"Main", 11, 2880, 0, 1440, 900, true, false, 0, 0, 0};
// Its root span, 80 to 2880, ends where Main begins. Half its width is 1400, so with no listed
// monitor left of point 0 its frame starts at x = -1400.
const Monitor kVirtual{std::string(kVirtualMonitorName), 900, 80, 0, 2800, 1800, false, false, 0, 0, 0};

TEST(GlobalPoints, AutomaticMonitorsThatContainAnotherAreLeftOut) {
  const std::vector<Monitor> all{kScreen, kMain, kVirtual};
  const auto listed = listed_monitors(all);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Main");
  EXPECT_EQ(listed[1].name, kVirtualMonitorName);
  // Alone, the automatic monitor contains no other and has to stay, or a plain server would list
  // nothing.
  const std::vector<Monitor> alone{kScreen};
  EXPECT_EQ(listed_monitors(alone).size(), 1u);
}

TEST(GlobalPoints, PointsAndRootPixelsMapBothWays) {
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    Point point, root;
  };
  // Virtual points scale from the frame's corner: x = -0.5 is 1399.5 into the frame, doubled to
  // 2799, plus root 80 gives 2879, the monitor's last root column.
  const Case cases[] = {
      {"ordinary server", {kScreen}, {100, 50}, {100, 50}},
      {"primary offset", {kScreen, kMain}, {0, 0}, {2880, 0}},
      {"primary offset, inside", {kScreen, kMain}, {100, 50}, {2980, 50}},
      {"left of the primary", {kScreen, kMain}, {-2880, 0}, {0, 0}},
      {"virtual top-left", {kScreen, kMain, kVirtual}, {-1400, 0}, {80, 0}},
      {"virtual bottom-right pixel", {kScreen, kMain, kVirtual}, {-0.5, 899.5}, {2879, 1799}},
      {"virtual middle", {kScreen, kMain, kVirtual}, {-700, 450}, {1480, 900}},
      {"primary beside the virtual", {kScreen, kMain, kVirtual}, {10, 10}, {2890, 10}},
  };
  for (const Case& c : cases) {
    const PointMapping mapping(c.monitors);
    const Point root = mapping.to_root(c.point);
    // Exact comparison works because the cases use only whole and half values, which a double
    // holds exactly.
    EXPECT_EQ(root.x, c.root.x) << c.name;
    EXPECT_EQ(root.y, c.root.y) << c.name;
    const Point back = mapping.to_points(c.root);
    EXPECT_EQ(back.x, c.point.x) << c.name;
    EXPECT_EQ(back.y, c.point.y) << c.name;
  }
  EXPECT_TRUE(PointMapping(std::vector<Monitor>{kScreen}).identity());
}

TEST(GlobalPoints, FramesAndRectanglesTakeTheirMonitorsScale) {
  const std::vector<Monitor> all{kScreen, kMain, kVirtual};
  const PointMapping mapping(all);
  const Rect frame = mapping.point_frame(kVirtual);
  EXPECT_EQ(frame.x, -1400);
  EXPECT_EQ(frame.y, 0);
  EXPECT_EQ(frame.width, 1400);
  EXPECT_EQ(frame.height, 900);
  EXPECT_EQ(mapping.scale_of(kVirtual), 2.0);
  const Rect main = mapping.point_frame(kMain);
  EXPECT_EQ(main.x, 0);
  EXPECT_EQ(main.width, 1440);
  const Rect root = mapping.to_root(Rect{-1400, 0, 1400, 900});
  EXPECT_EQ(root.x, 80);
  EXPECT_EQ(root.width, 2800);
  EXPECT_EQ(root.height, 1800);
  // Root x 1480 is 1400 pixels into the virtual monitor, so 700 points from -1400; the size is
  // halved by the same scale.
  const Rect window = mapping.to_points(Rect{1480, 900, 400, 200});
  EXPECT_EQ(window.x, -700);
  EXPECT_EQ(window.y, 450);
  EXPECT_EQ(window.width, 200);
  EXPECT_EQ(window.height, 100);
  // A monitor left of the primary pushes the virtual frame further left.
  const Monitor side{"Side", 12, 1080, 0, 1800, 900, false, false, 0, 0, 0};
  const Monitor vsmall{std::string(kVirtualMonitorName), 900, 0, 0, 1000, 600, false, false, 0, 0, 0};
  const std::vector<Monitor> wider{kScreen, kMain, side, vsmall};
  // Side starts at 1080 - 2880 = -1800 points and half of 1000 is 500, so the frame starts at
  // -2300.
  EXPECT_EQ(PointMapping(wider).point_frame(vsmall).x, -1800 - 500);
}

}  // namespace
}  // namespace fw::native::points
