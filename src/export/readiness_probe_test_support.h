// Captures with a readiness band as the render page paints it: 32 equal cells across the band,
// white for 1 and black for 0 (the 1010 marker, 20 bits of the frame number, the check byte), and
// a plain picture below. Tests only.
#pragma once

#include <cstdint>
#include <vector>

namespace fw::exports::testing {

inline std::uint32_t readiness_probe_bits(std::uint32_t frame) {
  frame &= 0xFFFFF;
  const std::uint32_t check = (frame & 0xFF) ^ ((frame >> 8) & 0xFF) ^ 0xA5;
  return 0b0101u | (frame << 4) | (check << 24);
}

// width × (probe + height) BGRA pixels; the picture rows are `fill` (B, G, R, A from the lowest byte).
inline std::vector<std::uint8_t> probe_capture(std::uint32_t width, std::uint32_t height, std::uint32_t probe,
                                               std::uint32_t frame, std::uint32_t fill = 0xFF336699) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * (probe + height) * 4);
  const std::uint32_t bits = readiness_probe_bits(frame);
  for (std::uint32_t y = 0; y < probe + height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      const std::uint32_t colour =
          y < probe ? (((bits >> (static_cast<std::uint64_t>(x) * 32 / width)) & 1) ? 0xFFFFFFFF : 0xFF000000) : fill;
      for (int ch = 0; ch < 4; ++ch) p[ch] = static_cast<std::uint8_t>(colour >> (8 * ch));
    }
  return pixels;
}

}  // namespace fw::exports::testing
