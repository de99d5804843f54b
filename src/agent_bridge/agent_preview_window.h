// The agent preview window "agent-preview": opened without focus at the top right of the main
// display, undecorated and kept above, grown while a hand-off step waits, closed when idle.
// FRAMEWELL_AGENT_PREVIEW "off" suppresses it. Any thread; the window work runs on the main thread.
#pragma once

#include <expected>
#include <string>

namespace fw::agent_bridge {

inline constexpr const char* kAgentPreviewLabel = "agent-preview";
inline constexpr const char* kAgentPreviewTitle = "Framewell agent";
inline constexpr double kAgentPreviewWidth = 320, kAgentPreviewHeight = 268, kAgentPreviewExpandedHeight = 348;

// Whether FRAMEWELL_AGENT_PREVIEW, trimmed, equals "off" (ASCII case ignored).
bool agent_preview_suppressed();

// Opens the preview (expanded while a hand-off step waits) unless it is open or suppressed.
void open_agent_preview_window();
// Sizes and places the open preview, compact or expanded.
std::expected<void, std::string> place_agent_preview_window(bool expanded);
// Closes the preview while no hand-off step waits.
void hide_idle_agent_preview();
bool agent_preview_window_exists();

}  // namespace fw::agent_bridge
