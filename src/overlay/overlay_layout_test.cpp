// Overlay labels, page queries and the two display choices (focus: every edge included; pointer
// tracking: right and bottom edges excluded).
#include "overlay/overlay_layout.h"

#include <gtest/gtest.h>

#include <limits>

namespace fw::overlay {
namespace {

TEST(OverlayLayout, LabelsAndPagesPerDisplay) {
  struct Case {
    std::size_t index;
    CaptureArea display;
    const char* mode;
    bool still;
    const char* label;
    const char* page;
  } cases[] = {
      {0, {0, 0, 1512, 982}, "photo", false, "overlay",
       "selection-overlay.html?mode=photo&displayIndex=0&displayX=0&displayY=0&displayWidth=1512&displayHeight=982"},
      {1, {1512, -200, 1920, 1080}, "photo", false, "overlay-1",
       "selection-overlay.html?mode=photo&displayIndex=1&displayX=1512&displayY=-200&displayWidth=1920&displayHeight=1080"},
      {12, {-1440, 0, 1440, 982.5}, "video", true, "overlay-12",
       "selection-overlay.html?mode=video&displayIndex=12&displayX=-1440&displayY=0&displayWidth=1440&displayHeight=982.5&still=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlay_label(c.index), c.label);
    EXPECT_EQ(overlay_page(c.mode, c.index, c.display, c.still), c.page);
  }
}

TEST(OverlayLayout, OverlayLabelsOfAnyDisplayCount) {
  for (const char* yes : {"overlay", "overlay-1", "overlay-9", "overlay-10", "overlay-123"}) EXPECT_TRUE(is_overlay_label(yes)) << yes;
  for (const char* no : {"overlay-", "overlay-x", "overlay-1a", "overlays", "main", "camera-preview-0", ""})
    EXPECT_FALSE(is_overlay_label(no)) << no;
}

TEST(OverlayLayout, QueryNumbersAreShortest) {
  EXPECT_EQ(query_number(1920), "1920");
  EXPECT_EQ(query_number(-0.0), "0");
  EXPECT_EQ(query_number(982.5), "982.5");
  EXPECT_EQ(query_number(0.1), "0.1");
}

TEST(OverlayLayout, DisplayChoiceAtEdges) {
  const std::vector<CaptureArea> displays = {{0, 0, 1920, 1080}, {1920, 0, 1440, 900}};
  struct Case {
    double x, y;
    std::optional<std::size_t> focus, tracked;
  } cases[] = {
      {1920, 500, 0, 1},              // the shared edge: the earlier display for focus, the next for tracking
      {0, 0, 0, 0},                   // top-left corner
      {1919.5, 1079.9, 0, 0},
      {3360, 899, 1, std::nullopt},   // right edge of the last display
      {2500, 950, std::nullopt, std::nullopt},  // below the smaller display: a gap
      {-1, 10, std::nullopt, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), 10, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_at_inclusive(displays, c.x, c.y), c.focus) << c.x << "," << c.y;
    EXPECT_EQ(display_at(displays, c.x, c.y), c.tracked) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace fw::overlay
