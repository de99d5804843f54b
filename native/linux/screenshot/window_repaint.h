// Leaving windows out of a grabbed frame: for every excluded top-level window that is mapped and
// overlaps the frame, the overlap is painted again from the other mapped top-level windows in
// stacking order, over black. Pure planning and pixel work; the pixels of a window come from a
// caller-given painter (the window's Composite pixmap on X11). Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "screenshot/frame_grabber.h"

namespace fw::native {

// One top-level window as the planner sees it (root coordinates, border included).
struct TopLevelView {
  PixelRect rect;
  bool mapped = false;
  bool excluded = false;
};

// A part of one window to paint into the frame: `level` indexes the bottom-up window list, `part`
// is in root coordinates.
struct RepaintPart {
  std::size_t level = 0;
  PixelRect part;
};

// The overlap of one excluded window with the frame, and what covers it once that window is gone.
struct RepaintRegion {
  PixelRect clip;  // root coordinates, inside the frame's area
  std::vector<RepaintPart> paints;  // bottom to top
};

PixelRect intersect_rects(PixelRect a, PixelRect b);

// The regions to repaint for a frame showing `area`, from the windows listed bottom to top. Empty
// when no mapped excluded window overlaps the area; the work grows with the overlap, not the area.
std::vector<RepaintRegion> plan_repaint(PixelRect area, const std::vector<TopLevelView>& bottom_up);

// Paints `part` of window `level` into `dst` (row stride `dst_stride` bytes, BGRA, alpha 255),
// whose first pixel is the part's top-left corner. False when the window could not be read (what
// lies below then shows).
using WindowPainter = std::function<bool(std::size_t level, PixelRect part, std::uint8_t* dst, int dst_stride)>;

// Carries the plan out on a BGRA frame showing `area` (row stride `stride` bytes).
void apply_repaint(const std::vector<RepaintRegion>& plan, PixelRect area, std::uint8_t* pixels, int stride,
                   const WindowPainter& paint);

}  // namespace fw::native
