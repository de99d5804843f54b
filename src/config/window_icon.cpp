#include "config/window_icon.h"

namespace fw::config {
namespace {

// A blue disc (#2f72c5) with a white centre on a transparent ground. Coordinates are doubled so the
// centre (15.5, 15.5) is an integer: a pixel is inside radius r when (2x-31)² + (2y-31)² <= (2r)².
constexpr std::array<std::uint8_t, 32 * 32 * 4> make_icon() {
  std::array<std::uint8_t, 32 * 32 * 4> rgba{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int dx = 2 * x - 31;
      const int dy = 2 * y - 31;
      const int d = dx * dx + dy * dy;
      auto* px = &rgba[static_cast<std::size_t>((y * 32 + x) * 4)];
      if (d <= 12 * 12) {
        px[0] = 0xff; px[1] = 0xff; px[2] = 0xff; px[3] = 0xff;
      } else if (d <= 30 * 30) {
        px[0] = 0x2f; px[1] = 0x72; px[2] = 0xc5; px[3] = 0xff;
      }
    }
  }
  return rgba;
}

constexpr auto kIcon = make_icon();

}  // namespace

const std::array<std::uint8_t, 32 * 32 * 4>& default_window_icon_rgba() { return kIcon; }

}  // namespace fw::config
