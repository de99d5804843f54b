/*
 * Computes the preview window's rectangle from the mode, the remembered corner and the display
 * list, with no state of its own, so the same inputs give the same frame.
 */
#include "agent_preview/preview_placement.h"

#include <algorithm>

namespace fw::agent_preview {

std::optional<capture::DisplayInfo> main_display(const std::vector<capture::DisplayInfo>& displays) {
  const auto found = std::find_if(displays.begin(), displays.end(),
                                  [](const capture::DisplayInfo& d) { return d.x == 0 && d.y == 0; });
  if (found == displays.end()) return std::nullopt;
  return *found;
}

PreviewPoint compact_agent_preview_position(const std::optional<PreviewPoint>& remembered,
                                            const std::vector<capture::DisplayInfo>& displays) {
  if (remembered) {
    const double px = remembered->x, py = remembered->y;
    const bool visible = std::any_of(displays.begin(), displays.end(), [&](const capture::DisplayInfo& d) {
      // All four comparisons are strict, so a strip that merely touches an edge does not count:
      // with a display starting at 0, a corner at x = -319 leaves one point inside, while -320
      // leaves none.
      return px + kCompactWidth > d.x && d.x + d.width > px && py + 40 > d.y && d.y + d.height > py;
    });
    if (visible) return *remembered;
  }
  if (displays.empty()) return {24, 40};
  // The empty list was handled above, so front() has an element to return.
  const capture::DisplayInfo d = main_display(displays).value_or(displays.front());
  return {d.x + d.width - kCompactWidth - 12, d.y + 32};
}

std::optional<PreviewFrame> agent_preview_frame(bool expanded, bool question,
                                                const std::optional<PreviewPoint>& remembered,
                                                const std::vector<capture::DisplayInfo>& displays) {
  const auto main = main_display(displays);
  if (!main) return std::nullopt;
  if (expanded) {
    // The main display starts at (0, 0), so no origin is added. At 1000 × 700 this gives min(952,
    // 960) = 952 by min(620, 720) = 620, at x = 1000 - 952 - 12 = 36.
    const double width = std::min(main->width - 48, 960.0), height = std::min(main->height - 80, 720.0);
    return PreviewFrame{main->width - width - 12, 32, width, height};
  }
  const PreviewPoint at = compact_agent_preview_position(remembered, displays);
  // A question changes the height alone, so the window's corner stays where it was.
  return PreviewFrame{at.x, at.y, kCompactWidth, question ? kQuestionHeight : kCompactHeight};
}

}  // namespace fw::agent_preview
