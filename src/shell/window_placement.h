// Where a new window goes: centred on the monitor that holds the main window's centre. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace fw::shell {

// A monitor as the window system reports it: position and size in physical pixels, and its scale.
struct MonitorRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  double scale = 1.0;
};

// A window's outer frame in physical pixels and its scale factor.
struct WindowFrame {
  double x = 0, y = 0, width = 0, height = 0;
  double scale = 1.0;
};

struct LogicalPoint {
  double x = 0, y = 0;
};

// The logical position of a new window of outer size `new_width` x `new_height` (physical pixels,
// `new_scale`) centred on the first monitor whose logical rectangle holds the main window's
// centre, never left of or above that monitor's origin. Nothing when no monitor holds the centre.
std::optional<LogicalPoint> place_near_main(const WindowFrame& main, const std::vector<MonitorRect>& monitors,
                                            double new_width, double new_height, double new_scale);

}  // namespace fw::shell
