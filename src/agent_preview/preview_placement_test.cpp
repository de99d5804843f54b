/*
 * Runs the placement functions over hand-made display lists and compares the results with
 * rectangles worked out in advance. A table covers both modes, kept and discarded corners and the
 * absence of a main display; a second test calls the compact position directly to reach the
 * fallbacks that the full function does not get to.
 */
#include "agent_preview/preview_placement.h"

#include <gtest/gtest.h>

namespace fw::agent_preview {
namespace {

capture::DisplayInfo display(double x, double y, double width, double height) {
  capture::DisplayInfo d;
  d.x = x, d.y = y, d.width = width, d.height = height;
  return d;
}

// Sizes and corners of both modes over display lists, and when a remembered corner is kept.
TEST(AgentPreviewPlacement, SizesAndPlacesEachModeOverTheDisplays) {
  const std::vector<capture::DisplayInfo> laptop{display(0, 0, 1440, 900)};
  const std::vector<capture::DisplayInfo> small{display(0, 0, 1000, 700)};
  // The main display stands second and its neighbour has negative coordinates, so picking the
  // first entry or assuming positive positions would give a wrong frame.
  const std::vector<capture::DisplayInfo> two{display(-1920, 0, 1920, 1080), display(0, 0, 1440, 900)};
  const std::vector<capture::DisplayInfo> offset{display(100, 50, 800, 600)};
  // On the 1440-wide display the expanded x is 1440 - 960 - 12 = 468 and the compact x is 1440 -
  // 320 - 12 = 1108. A corner at x = -400 ends at -80, which misses that display but lies on the
  // left one spanning -1920 to 0. An empty `frame` means that no placement is expected.
  const struct {
    const char* name;
    bool expanded, question;
    std::optional<PreviewPoint> remembered;
    std::vector<capture::DisplayInfo> displays;
    std::optional<PreviewFrame> frame;
  } cases[] = {
      {"expanded 1440 x 900", true, false, std::nullopt, laptop, PreviewFrame{468, 32, 960, 720}},
      {"expanded 1000 x 700", true, false, std::nullopt, small, PreviewFrame{36, 32, 952, 620}},
      {"expanded ignores the remembered corner", true, true, PreviewPoint{10, 10}, laptop, PreviewFrame{468, 32, 960, 720}},
      {"compact at the top right", false, false, std::nullopt, laptop, PreviewFrame{1108, 32, 320, 268}},
      {"compact with a question", false, true, std::nullopt, laptop, PreviewFrame{1108, 32, 320, 348}},
      {"dragged to (10, 10)", false, false, PreviewPoint{10, 10}, laptop, PreviewFrame{10, 10, 320, 268}},
      {"left on no display", false, false, PreviewPoint{-400, 10}, laptop, PreviewFrame{1108, 32, 320, 268}},
      {"on the display to the left", false, false, PreviewPoint{-400, 10}, two, PreviewFrame{-400, 10, 320, 268}},
      {"only the strip's last point inside", false, false, PreviewPoint{-319, -39}, laptop, PreviewFrame{-319, -39, 320, 268}},
      {"strip just outside", false, false, PreviewPoint{-320, 10}, laptop, PreviewFrame{1108, 32, 320, 268}},
      {"main display listed second", false, false, std::nullopt, two, PreviewFrame{1108, 32, 320, 268}},
      {"no display at (0, 0)", false, false, std::nullopt, offset, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto frame = agent_preview_frame(c.expanded, c.question, c.remembered, c.displays);
    // Presence is asserted first, so once `frame` is known to hold a value, reading c.frame below
    // is valid too.
    ASSERT_EQ(frame.has_value(), c.frame.has_value()) << c.name;
    if (!frame) continue;
    // Exact comparison works here because the values are whole numbers, which a double holds
    // without rounding.
    EXPECT_EQ(frame->x, c.frame->x) << c.name;
    EXPECT_EQ(frame->y, c.frame->y) << c.name;
    EXPECT_EQ(frame->width, c.frame->width) << c.name;
    EXPECT_EQ(frame->height, c.frame->height) << c.name;
  }
}

// Without a main display the compact corner comes from the first display, without any from (24, 40).
TEST(AgentPreviewPlacement, CompactCornerFallsBackToTheFirstDisplayThenAFixedPoint) {
  // Neither display starts at (0, 0), so the first in the list is used even though the second has
  // y = 0; the corner comes to (568, 82).
  const auto first = compact_agent_preview_position(std::nullopt, {display(100, 50, 800, 600), display(900, 0, 10, 10)});
  EXPECT_EQ(first.x, 100 + 800 - 320 - 12);
  EXPECT_EQ(first.y, 50 + 32);
  // The remembered corner is passed on purpose: with no display to overlap, it has to give way to
  // the fixed point.
  const auto none = compact_agent_preview_position(PreviewPoint{10, 10}, {});
  EXPECT_EQ(none.x, 24);
  EXPECT_EQ(none.y, 40);
}

}  // namespace
}  // namespace fw::agent_preview
