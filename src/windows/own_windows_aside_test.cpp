// Where a Framewell window goes for a take that cannot leave it out: the nearest place clear of
// every recorded area, wholly on one display, or nowhere (hidden) when no display has room.
#include "windows/own_windows_aside.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

using recording::Rect;

// An empty `place` means that no display has room and the window is to be hidden.
struct Case {
  const char* what;
  Rect frame;
  std::vector<Rect> areas;
  std::vector<Rect> displays;
  std::optional<Rect> place;
};

TEST(OwnWindowsAside, PlacesTheWindowClearOfTheAreas) {
  // The two displays meet at x 1280, so a frame across that line is wholly on neither.
  const Rect left{0, 0, 1280, 800};
  const Rect right{1280, 0, 1024, 768};
  // In the case with two areas, x 1250 is clamped to 1180 on the left display. Above the first
  // area gives y 200 - 100 = 100 and below it gives y 500, both at a squared distance of 70² +
  // 200² = 44900. The place above is tried first and wins the tie; going right to x 1480 costs
  // 230² = 52900.
  const std::vector<Case> cases = {
      {"clear already: stays", {10, 10, 100, 100}, {{300, 250, 400, 300}}, {left}, Rect{10, 10, 100, 100}},
      {"just inside the left edge: out to the left", {310, 300, 100, 100}, {{300, 250, 400, 300}}, {left},
       Rect{200, 300, 100, 100}},
      {"near the bottom edge: out below", {450, 500, 100, 100}, {{300, 250, 400, 300}}, {left},
       Rect{450, 550, 100, 100}},
      {"no room on the left of the display: out to the right", {0, 0, 100, 100}, {{0, 0, 1100, 800}}, {left},
       Rect{1100, 0, 100, 100}},
      {"no strip of the display wide enough: hidden", {0, 0, 100, 100}, {{0, 0, 1200, 800}}, {left}, std::nullopt},
      {"the whole display recorded: hidden", {590, 20, 100, 100}, {left}, {left}, std::nullopt},
      {"the whole display recorded, another beside it: onto that one", {1200, 20, 100, 100}, {left}, {left, right},
       Rect{1280, 20, 100, 100}},
      {"never across two displays nor over a second area", {1250, 300, 100, 100},
       {{1100, 200, 180, 300}, {1280, 0, 200, 768}}, {left, right}, Rect{1180, 100, 100, 100}},
      {"wider than every free strip: hidden", {100, 100, 700, 300}, {{300, 250, 400, 300}}, {{0, 0, 900, 700}},
       std::nullopt},
      {"larger than any display: hidden", {0, 0, 2000, 900}, {{0, 0, 10, 10}}, {left, right}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto place = place_clear_of(c.frame, c.areas, c.displays);
    // ASSERT ends the test on a mismatch, so c.place is known to hold a value wherever it is read
    // below.
    ASSERT_EQ(place.has_value(), c.place.has_value()) << c.what;
    if (!place) continue;
    EXPECT_EQ(place->x, c.place->x) << c.what;
    EXPECT_EQ(place->y, c.place->y) << c.what;
    // Compared with the original frame: a window is moved, not resized. Exact equality works
    // because these whole numbers are exact in a double.
    EXPECT_EQ(place->width, c.frame.width) << c.what;
    EXPECT_EQ(place->height, c.frame.height) << c.what;
  }
}

}  // namespace
}  // namespace fw
