#include "shell/window_placement.h"

#include <gtest/gtest.h>

namespace fw::shell {
namespace {

TEST(PlaceNearMain, CentresOnTheMonitorThatHoldsTheMainCentre) {
  const std::vector<MonitorRect> one{{0, 0, 1920, 1080, 1.0}};
  auto at = place_near_main({1500, 40, 300, 200, 1.0}, one, 440, 680, 1.0);
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->x, 740);
  EXPECT_DOUBLE_EQ(at->y, 200);

  // Secondary display at twice the scale, right of the primary: 1280x720 logical points at x 1920.
  const std::vector<MonitorRect> two{{0, 0, 1920, 1080, 1.0}, {3840, 0, 2560, 1440, 2.0}};
  at = place_near_main({4000, 200, 400, 200, 2.0}, two, 440 * 2, 680 * 2, 2.0);
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->x, 1920 + (1280 - 440) / 2.0);
  EXPECT_DOUBLE_EQ(at->y, 20);
}

TEST(PlaceNearMain, LargerWindowsGoToTheOriginAndLostCentresStay) {
  const std::vector<MonitorRect> one{{0, 0, 800, 600, 1.0}};
  auto at = place_near_main({100, 100, 200, 200, 1.0}, one, 1000, 700, 1.0);
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->x, 0);
  EXPECT_DOUBLE_EQ(at->y, 0);
  EXPECT_FALSE(place_near_main({5000, 5000, 200, 200, 1.0}, one, 400, 400, 1.0));
  // The right and bottom edges belong to the next monitor.
  EXPECT_FALSE(place_near_main({700, 500, 200, 200, 1.0}, one, 400, 400, 1.0));
}

}  // namespace
}  // namespace fw::shell
