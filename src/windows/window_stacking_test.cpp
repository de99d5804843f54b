// The raise order that keeps floating windows in level order: previews above camera shells above
// "main", other windows left alone.
#include "windows/window_stacking.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(WindowStacking, RaisesOnlyWhenALowerLevelIsAbove) {
  const std::map<XWindowId, std::int64_t> levels = {{1, 3}, {2, 24}, {3, 25}, {4, 24}, {5, -1}, {6, 0}};
  struct Case {
    const char* what;
    std::vector<XWindowId> bottom_to_top;
    std::vector<XWindowId> raise;
  };
  const std::vector<Case> cases = {
      {"already in order, strangers between", {9, 1, 8, 2, 4, 3, 7}, {}},
      {"main raised by a click", {2, 4, 3, 1}, {1, 2, 4, 3}},
      {"a preview below a shell", {1, 3, 2}, {1, 2, 3}},
      {"equal levels keep their order", {4, 3, 2}, {4, 2, 3}},
      {"keep-below and normal windows are not floating", {3, 5, 6, 1}, {1, 3}},
      {"nothing registered on screen", {9, 8}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(floating_raise_order(c.bottom_to_top, levels), c.raise) << c.what;
}

}  // namespace
}  // namespace fw
