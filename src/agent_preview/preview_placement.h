// Where the agent preview goes and how big it is, over a display list (points, origin at the top
// left of the main display). Pure.
#pragma once

#include <optional>
#include <vector>

#include "agent_preview/preview_state.h"
#include "capture/displays.h"

namespace fw::agent_preview {

inline constexpr double kCompactWidth = 320, kCompactHeight = 268, kQuestionHeight = 348;

struct PreviewFrame {
  double x = 0, y = 0, width = 0, height = 0;  // logical points
};

// The first display at exactly (0, 0).
std::optional<capture::DisplayInfo> main_display(const std::vector<capture::DisplayInfo>& displays);

// The remembered corner while its 320 × 40 top strip overlaps a display; else the top right of the
// main display (or of the first one), 12 in and 32 down; (24, 40) without displays.
PreviewPoint compact_agent_preview_position(const std::optional<PreviewPoint>& remembered,
                                            const std::vector<capture::DisplayInfo>& displays);

// Size and position for the mode: expanded min(W − 48, 960) × min(H − 80, 720) at (W − width − 12,
// 32); compact 320 × 268, or 320 × 348 while a question waits, at the compact position. None
// without a main display.
std::optional<PreviewFrame> agent_preview_frame(bool expanded, bool question,
                                                const std::optional<PreviewPoint>& remembered,
                                                const std::vector<capture::DisplayInfo>& displays);

}  // namespace fw::agent_preview
