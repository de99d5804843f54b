// The capture-dialog follower's placement: centred on the window, clamped into the capture
// rectangle, and dialogs that fit already or never can left alone.
#include "external_action/dialog_follow.h"

#include <gtest/gtest.h>

namespace fw::native::external_action {
namespace {

TEST(DialogFollow, DialogsAreCentredOnTheWindowAndKeptInside) {
  const Rect capture{1920, 0, 1280, 800};
  struct Case {
    const char* name;
    Rect window, dialog;
    std::optional<std::pair<double, double>> origin;
  };
  const std::vector<Case> cases = {
      {"centred on the window", {2000, 100, 800, 600}, {0, 0, 400, 200}, std::pair{2200.0, 300.0}},
      {"clamped at the left and top", {1920, 0, 200, 100}, {0, 0, 400, 300}, std::pair{1920.0, 0.0}},
      {"clamped at the right and bottom", {2900, 600, 300, 200}, {100, 100, 400, 300}, std::pair{2800.0, 500.0}},
      {"already inside", {2000, 100, 800, 600}, {2100, 200, 100, 100}, std::nullopt},
      {"wider than the display", {2000, 100, 800, 600}, {0, 0, 1281, 100}, std::nullopt},
      {"taller than the display", {2000, 100, 800, 600}, {0, 0, 100, 801}, std::nullopt},
      {"empty", {2000, 100, 800, 600}, {0, 0, 0, 100}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(dialog_origin(c.window, c.dialog, capture), c.origin) << c.name;
}

}  // namespace
}  // namespace fw::native::external_action
