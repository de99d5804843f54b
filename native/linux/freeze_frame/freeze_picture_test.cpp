/*
 * Checks the argument rules at their boundaries, then sends a gradient through the JPEG round trip
 * and compares the result with its source.
 */
#include "freeze_frame/freeze_picture.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace fw::native {
namespace {

TEST(FreezeFrameArguments, NeedPixelsPositiveSizesAndEnoughBytes) {
  // One byte is enough for every case, because the check compares the pointer with null and does
  // not read through it.
  const std::uint8_t byte = 0;
  const struct {
    const std::uint8_t* pixels;
    std::int32_t w, h, length;
    bool valid;
  } cases[] = {
      {&byte, 4, 2, 32, true},          {&byte, 4, 2, 33, true},  // the tail is ignored
      {&byte, 4, 2, 31, false},         {nullptr, 4, 2, 32, false}, {&byte, 0, 2, 32, false},
      {&byte, 4, -1, 32, false},        {&byte, 4, 2, -1, false},
      {&byte, 65536, 65536, INT32_MAX, false},  // 2^34 bytes: no 32-bit wrap to 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(freeze_frame_arguments_valid(c.pixels, c.w, c.h, c.length), c.valid) << c.w << "x" << c.h << " " << c.length;
}

TEST(FreezePicture, RoundTripsThroughJpegCloseToTheSource) {
  const int w = 64, h = 40;
  std::vector<std::uint8_t> bgra(w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &bgra[(y * w + x) * 4];
      // The gradients stay within a byte, 63 * 4 = 252 and 39 * 6 = 234, so no wrap puts a hard
      // edge in the picture and raises the JPEG error.
      p[0] = static_cast<std::uint8_t>(x * 4), p[1] = static_cast<std::uint8_t>(y * 6), p[2] = 200, p[3] = 255;
    }
  const auto picture = make_freeze_picture(bgra.data(), w, h);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, w);
  EXPECT_EQ(picture->height, h);
  ASSERT_EQ(picture->bgra.size(), bgra.size());
  long total = 0;
  // Steps by whole pixels and skips alpha. The mean covers 64 * 40 * 3 = 7680 values, so the total
  // has to stay below 23040.
  for (std::size_t i = 0; i < bgra.size(); i += 4)
    for (int c = 0; c < 3; ++c) total += std::abs(int(picture->bgra[i + c]) - int(bgra[i + c]));
  EXPECT_LT(double(total) / (w * h * 3), 3.0);  // quality 94: a small mean error per channel
  EXPECT_NE(picture->bgra, bgra);               // yet really re-encoded
  EXPECT_EQ(picture->bgra[3], 255);
  EXPECT_FALSE(make_freeze_picture(nullptr, w, h));
}

}  // namespace
}  // namespace fw::native
