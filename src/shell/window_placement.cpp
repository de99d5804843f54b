/*
 * Converts the main window and each monitor to logical units with their own scales, then centres
 * the new window on the first match.
 */
#include "shell/window_placement.h"

#include <algorithm>

namespace fw::shell {

std::optional<LogicalPoint> place_near_main(const WindowFrame& main, const std::vector<MonitorRect>& monitors,
                                            double new_width, double new_height, double new_scale) {
  if (main.scale <= 0 || new_scale <= 0) return std::nullopt;
  const double cx = main.x / main.scale + main.width / main.scale / 2;
  const double cy = main.y / main.scale + main.height / main.scale / 2;
  for (const auto& m : monitors) {
    const double s = m.scale > 0 ? m.scale : 1.0;
    const double left = m.x / s, top = m.y / s;
    const double right = (m.x + static_cast<double>(m.width)) / s;
    const double bottom = (m.y + static_cast<double>(m.height)) / s;
    // Right and bottom edges are excluded, so a centre at x 800 is outside a monitor spanning 0 to
    // 800.
    if (!(left <= cx && cx < right && top <= cy && cy < bottom)) continue;
    const double w = new_width / new_scale, h = new_height / new_scale;
    // A width of 440 on 1920 gives (1920 - 440) / 2 = 740; an oversized window gives 0, the
    // monitor's origin.
    return LogicalPoint{left + std::max(m.width / s - w, 0.0) / 2, top + std::max(m.height / s - h, 0.0) / 2};
  }
  return std::nullopt;
}

}  // namespace fw::shell
