// The repaint of excluded windows over a fake frame and window list: what shows once a window is
// left out, which pixels are touched, and how much is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Last: Xlib's macros (None, Status, ...) clash with GoogleTest.
#include "screenshot/window_repaint.h"

namespace fw::native {
namespace {

constexpr std::uint32_t kSentinel = 0xff123456u;  // what the grab showed
constexpr std::uint32_t kBlack = 0xff000000u;

// Starts out filled with the sentinel, so a pixel that still holds it afterwards shows that the
// repaint left it alone.
struct Frame {
  PixelRect area;
  std::vector<std::uint32_t> pixels;
  explicit Frame(PixelRect a) : area(a), pixels(static_cast<std::size_t>(a.width) * a.height, kSentinel) {}
  std::uint32_t at(int x, int y) const {  // root coordinates
    return pixels[static_cast<std::size_t>(y - area.y) * area.width + (x - area.x)];
  }
};

// Windows listed bottom to top, each painting its own colour; answers the area read per window.
struct Desktop {
  // The three vectors run in parallel: add() appends to each, so the level handed out by the plan
  // indexes all of them.
  std::vector<TopLevelView> views;
  std::vector<std::uint32_t> colours;
  std::vector<long> read;

  void add(PixelRect r, std::uint32_t colour, bool excluded = false, bool mapped = true) {
    views.push_back({r, mapped, excluded});
    colours.push_back(colour);
    read.push_back(0);
  }
  void repaint(Frame& frame) {
    const auto plan = plan_repaint(frame.area, views);
    apply_repaint(plan, frame.area, reinterpret_cast<std::uint8_t*>(frame.pixels.data()), frame.area.width * 4,
                  [&](std::size_t level, PixelRect part, std::uint8_t* dst, int stride) {
                    // Adds up the pixels asked for, so a part larger than the overlap fails the
                    // test even when the colours come out right.
                    read[level] += long{part.width} * part.height;
                    for (int y = 0; y < part.height; ++y) {
                      // The stride counts bytes, so the row is found on the byte pointer before
                      // the cast to whole pixels.
                      auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * stride);
                      for (int x = 0; x < part.width; ++x) row[x] = colours[level];
                    }
                    return true;
                  });
  }
};

TEST(WindowRepaint, TheWindowBeneathShowsWhereTheExcludedOneWas) {
  Desktop desktop;
  desktop.add({0, 0, 60, 100}, 0xffff0000u);             // 0: a window on the left
  desktop.add({20, 20, 60, 60}, 0xff0000ffu, true);      // 1: the widget, left out
  desktop.add({70, 70, 40, 40}, 0xff00ff00u);            // 2: a window above, partly over it
  Frame frame({0, 0, 100, 100});
  desktop.repaint(frame);
  EXPECT_EQ(frame.at(30, 30), 0xffff0000u) << "the window beneath shows";
  // Window 0 ends at x = 60 and window 2 begins at x = 70, so only the clearing reaches this
  // pixel.
  EXPECT_EQ(frame.at(65, 30), kBlack) << "nothing beneath: black, as in screenshots";
  EXPECT_EQ(frame.at(75, 75), 0xff00ff00u) << "the window above stays on top";
  EXPECT_EQ(frame.at(10, 10), kSentinel) << "outside the excluded window nothing is touched";
  // Inside window 2 but past the widget's last pixel at 79: a window above is repainted only
  // within the clip.
  EXPECT_EQ(frame.at(90, 90), kSentinel);
  // One pixel left of the clip, which begins at x = 20.
  EXPECT_EQ(frame.at(19, 50), kSentinel);
  // Window 0 covers x 0 to 59 and the widget 20 to 79, which leaves 40 columns; all 60 of the
  // widget's rows lie within it.
  EXPECT_EQ(desktop.read[0], 40L * 60) << "only the overlap of each window is read";
  EXPECT_EQ(desktop.read[1], 0L) << "the excluded window itself is never read";
  // The widget ends at 79 and window 2 begins at 70 on both axes, so they share 10 by 10 pixels.
  EXPECT_EQ(desktop.read[2], 10L * 10);
}

TEST(WindowRepaint, FramesWithoutAnOverlapAreUntouched) {
  const struct {
    const char* what;
    PixelRect widget;
    bool mapped;
  } cases[] = {
      {"beside the recorded area", {300, 0, 50, 50}, true},
      {"unmapped over the area", {10, 10, 50, 50}, false},
      {"touching only the area's edge", {100, 0, 50, 50}, true},
  };
  // The edge case has its widget start at x = 100, just past the area's last column 99, so the
  // intersection is empty. Each case checks the plan first and then the pixels.
  for (const auto& c : cases) {
    Desktop desktop;
    desktop.add({0, 0, 200, 200}, 0xffff0000u);
    desktop.add(c.widget, 0xff0000ffu, true, c.mapped);
    EXPECT_TRUE(plan_repaint({0, 0, 100, 100}, desktop.views).empty()) << c.what;
    Frame frame({0, 0, 100, 100});
    desktop.repaint(frame);
    for (auto p : frame.pixels) ASSERT_EQ(p, kSentinel) << c.what;
  }
}

TEST(WindowRepaint, AnAreaOffTheOriginIsClippedToTheFrame) {
  Desktop desktop;
  desktop.add({0, 0, 400, 400}, 0xffff0000u);
  desktop.add({150, 150, 100, 100}, 0xff0000ffu, true);  // straddles the area's corner
  Frame frame({200, 200, 100, 100});
  // The widget covers 150 to 249 and the area 200 to 299 on both axes, so the clip is 200 to 249:
  // pixel 249 is the last one painted and 250 the first left alone.
  desktop.repaint(frame);
  EXPECT_EQ(frame.at(200, 200), 0xffff0000u);
  EXPECT_EQ(frame.at(249, 249), 0xffff0000u);
  EXPECT_EQ(frame.at(250, 250), kSentinel);
  EXPECT_EQ(desktop.read[0], 50L * 50);
  const auto plan = plan_repaint(frame.area, desktop.views);
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].clip.x, 200);
  EXPECT_EQ(plan[0].clip.width, 50);
}

// With no other window in the list, both regions have nothing to paint, yet they must still be
// cleared. The second clip lies inside the first, so clearing it again must not bring back either
// window.
TEST(WindowRepaint, TwoExcludedWindowsNeverPaintEachOther) {
  Desktop desktop;
  desktop.add({0, 0, 100, 100}, 0xffff0000u, true);
  desktop.add({50, 0, 50, 100}, 0xff0000ffu, true);
  Frame frame({0, 0, 100, 100});
  desktop.repaint(frame);
  for (auto p : frame.pixels) ASSERT_EQ(p, kBlack);
}

}  // namespace
}  // namespace fw::native
