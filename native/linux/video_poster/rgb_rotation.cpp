/*
 * Turns a packed RGB picture by moving each source pixel straight to its place in a new buffer of
 * the same byte size.
 */
#include "video_poster/rgb_rotation.h"

#include <cstddef>

namespace fw::native {

std::vector<std::uint8_t> rotate_rgb_clockwise(const std::vector<std::uint8_t>& rgb, int width, int height,
                                               int quarter_turns) {
  // Brings any count into 0 to 3, negatives included: -1 gives 3 and 5 gives 1.
  const int turns = ((quarter_turns % 4) + 4) % 4;
  if (turns == 0) return rgb;
  const int out_width = turns == 2 ? width : height;
  std::vector<std::uint8_t> out(rgb.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int ox = 0, oy = 0;
      if (turns == 1) {
        // In a 3x2 picture the top-left pixel (0,0) goes to (1,0), the top right of the 2x3
        // result.
        ox = height - 1 - y;
        oy = x;
      } else if (turns == 2) {
        ox = width - 1 - x;
        oy = height - 1 - y;
      } else {
        ox = y;
        oy = width - 1 - x;
      }
      const std::size_t from = (static_cast<std::size_t>(y) * width + x) * 3;
      const std::size_t to = (static_cast<std::size_t>(oy) * out_width + ox) * 3;
      out[to] = rgb[from];
      out[to + 1] = rgb[from + 1];
      out[to + 2] = rgb[from + 2];
    }
  }
  return out;
}

}  // namespace fw::native
