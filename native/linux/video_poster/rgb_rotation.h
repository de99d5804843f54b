// Quarter-turn rotation of packed 8-bit RGB pictures. Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace fw::native {

// `rgb` (width × height, rows top to bottom) turned clockwise by `quarter_turns` × 90° (0 to 3); a
// sideways result is height × width.
std::vector<std::uint8_t> rotate_rgb_clockwise(const std::vector<std::uint8_t>& rgb, int width, int height,
                                               int quarter_turns);

}  // namespace fw::native
