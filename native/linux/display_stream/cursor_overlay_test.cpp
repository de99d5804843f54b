#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros clash with it.
#include "display_stream/cursor_overlay.h"

namespace fw::native {
namespace {

TEST(CursorOverlay, BlendsPremultipliedPixelsAndClipsToTheArea) {
  // A 2 × 1 cursor at root (9, 5): opaque red, then half-transparent premultiplied green.
  CursorOverlay cursor;
  cursor.set(9, 5, 2, 1, {0xffff0000u, 0x80008000u});
  const PixelRect area{10, 5, 4, 2};  // the frame shows root x 10..13: only the second pixel lands
  std::vector<std::uint8_t> frame(4 * 2 * 4, 0);
  for (std::size_t i = 0; i < frame.size(); i += 4) frame[i] = 200, frame[i + 3] = 255;  // blue background
  ASSERT_TRUE(cursor.overlaps(area));
  cursor.draw(frame.data(), 16, area);
  // (0, 0): 0x80 green over blue 200 kept at 127/255.
  EXPECT_EQ(frame[0], (200 * 127 + 127) / 255);
  EXPECT_EQ(frame[1], 0x80);
  EXPECT_EQ(frame[2], 0);
  EXPECT_EQ(frame[3], 255);
  EXPECT_EQ(frame[4], 200);  // (1, 0) untouched
  EXPECT_FALSE(cursor.overlaps({20, 0, 5, 5}));
}

}  // namespace
}  // namespace fw::native
