/*
 * Works in two steps: plan_repaint turns the window list into rectangles without touching a pixel,
 * then apply_repaint blackens each one and has the painter fill it. Both need the same area, since
 * it is the origin of the pixel offsets. A level is an index into the planner's list, so the
 * painter must look it up in that same list.
 */
#include "screenshot/window_repaint.h"

#include <algorithm>
#include <cstring>

namespace fw::native {

PixelRect intersect_rects(PixelRect a, PixelRect b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that only share an edge give x1 == x0 and count as apart; the all-zero result lets
  // callers test the width alone.
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<RepaintRegion> plan_repaint(PixelRect area, const std::vector<TopLevelView>& bottom_up) {
  std::vector<RepaintRegion> plan;
  for (const TopLevelView& gone : bottom_up) {
    if (!gone.mapped || !gone.excluded) continue;
    const PixelRect clip = intersect_rects(gone.rect, area);
    if (clip.width == 0) continue;
    RepaintRegion region{clip, {}};
    for (std::size_t k = 0; k < bottom_up.size(); ++k) {
      const TopLevelView& level = bottom_up[k];
      if (!level.mapped || level.excluded) continue;
      const PixelRect part = intersect_rects(level.rect, clip);
      if (part.width != 0) region.paints.push_back({k, part});
    }
    plan.push_back(std::move(region));
  }
  return plan;
}

void apply_repaint(const std::vector<RepaintRegion>& plan, PixelRect area, std::uint8_t* pixels, int stride,
                   const WindowPainter& paint) {
  const auto at = [&](int x, int y) {
    return pixels + static_cast<std::ptrdiff_t>(y - area.y) * stride + static_cast<std::ptrdiff_t>(x - area.x) * 4;
  };
  for (const RepaintRegion& region : plan) {
    for (int row = 0; row < region.clip.height; ++row) {
      auto* out = reinterpret_cast<std::uint32_t*>(at(region.clip.x, region.clip.y + row));
      std::fill(out, out + region.clip.width, 0xff000000u);
    }
    // Runs after the clearing and in list order, so higher windows overwrite lower ones; where a
    // painter fails, black or the lower window remains.
    for (const RepaintPart& p : region.paints) (void)paint(p.level, p.part, at(p.part.x, p.part.y), stride);
  }
}

}  // namespace fw::native
