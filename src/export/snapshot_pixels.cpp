/*
 * Converts each pixel in place, using integer arithmetic only.
 */
#include "export/snapshot_pixels.h"

#include <algorithm>
#include <utility>

namespace fw::exports {

void bgra_premultiplied_to_rgba(std::span<std::uint8_t> pixels) {
  for (std::size_t at = 0; at + 4 <= pixels.size(); at += 4) {
    std::uint8_t* p = pixels.data() + at;
    std::swap(p[0], p[2]);
    const unsigned alpha = p[3];
    if (alpha == 0 || alpha == 255) continue;
    // Adding half of alpha rounds: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + alpha / 2) / alpha));
  }
}

}  // namespace fw::exports
