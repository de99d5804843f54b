// The agent preview window "agent-preview": a small card that floats above other windows in the top
// right corner of the main display while an agent works. Open creates or reuses it, shows it without
// taking the focus (it can still take a click) and starts a new frame task; place sizes it compact
// (320 × 268, 320 × 348 while a question waits) or expanded; hide closes it when idle. No glass
// material exists here: the page draws its own translucent card on the transparent window.
//
// Any thread: window work runs on the main thread, and a call made there runs inline. Without the
// shell (tests) every call does nothing.
#pragma once

#include <expected>
#include <string>

namespace webview {
class App;
}

namespace fw::agent_preview {

inline constexpr const char* kAgentPreviewLabel = "agent-preview";
inline constexpr const char* kAgentPreviewTitle = "Framewell agent";
inline constexpr const char* kAgentPreviewPage = "agent-preview.html";

// The shell; set once at start-up.
void set_agent_preview_app(webview::App* app);
webview::App* agent_preview_app();

// Whether FRAMEWELL_AGENT_PREVIEW, valid UTF-8 trimmed of Unicode white space, equals "off" in any
// ASCII case; read anew at every call.
bool agent_preview_switched_off();

// Opens or reuses the window while the preview is wanted and not switched off, brings it to the
// front, places it in its current mode and replaces the frame task. Failures are reported on
// standard output only.
void open_agent_preview_window();
// Sizes and places an existing window; success without one. "The visible display is unavailable"
// without a display at (0, 0). Sets the expanded flag on success.
std::expected<void, std::string> place_agent_preview_window(bool expanded);
// Closes the window (waiting for it) when nothing but an agent activity keeps it.
void hide_idle_agent_preview();
// Shows an existing window in front of all others without activating the application, and clears
// the minimized-by-the-user mark.
void bring_agent_preview_to_front();
bool agent_preview_window_exists();
// Destroys the window now and waits for it (inline on the main thread); the tray is refreshed.
void destroy_agent_preview_window(webview::App& app);

}  // namespace fw::agent_preview
