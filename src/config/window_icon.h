#pragma once

#include <array>
#include <cstdint>

namespace fw::config {

// The default window icon, 32 × 32 RGBA rows from the top, computed at compile time.
const std::array<std::uint8_t, 32 * 32 * 4>& default_window_icon_rgba();

}  // namespace fw::config
