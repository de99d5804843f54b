// "agent_preview_action": the agent preview page's one command. Window actions ("show", "minimize",
// "expand", "collapse") change only the preview window; answers settle what the agent waits on: the
// mouse request ("approve", "decline") and the hand-off step ("reveal", "complete", "cancel"). An
// answer passes only while the user physically presses the preview's control, so that no input this
// process posts can answer for the user. Main thread; every neighbour comes through the services.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/displays.h"
#include "common/json.h"
#include "external_action_driver/human_handoff.h"

namespace webview {
class App;
}

namespace fw::agent_preview {

inline constexpr const char* kUsePreviewText = "Use the agent preview";
inline constexpr const char* kGestureText = "Click this control yourself to hand control between you and the agent";
inline constexpr const char* kUnknownActionText = "Unknown preview action";
inline constexpr const char* kNoDisplayText = "The visible display is unavailable";
inline constexpr const char* kTooLargeText =
    "This window is larger than the visible display. Resize it before starting the take.";
inline constexpr const char* kRevealWhat = "revealing the user's window";

// The band the revealed window is centred in: 36 points from the top, 4 from the bottom.
inline constexpr double kRevealTop = 36, kRevealBand = 40;

struct PreviewActionServices {
  // True while the user's own left button (over the preview), Return or Space is down.
  std::function<bool()> physical_gesture;
  external_action::HandoffServices handoff;
  std::function<std::vector<capture::DisplayInfo>()> displays;
  // The native raise and activation of the window of `pid` at the frame: 0, or its status.
  std::function<std::int32_t(std::int32_t pid, double x, double y, double width, double height)> reveal_native;
  std::function<void()> bring_to_front;
  std::function<std::expected<void, std::string>(bool expanded)> place_preview;
  std::function<bool()> expanded;
  std::function<void(bool hidden)> mark_hidden_by_user;
  std::function<std::expected<void, std::string>()> hide_preview;
  // Appends the span [t, t] to a running recording, t its clock's whole ms; nothing without one.
  std::function<void()> open_handoff_span;
};

// The command after the shell read its arguments; `window_label` is the caller's.
std::expected<json::Value, std::string> run_agent_preview_action(const PreviewActionServices& services,
                                                                 std::string_view window_label, std::string_view action,
                                                                 const std::optional<std::string>& request_id);

// Brings the hand-off window to the middle of the main display, raises it and gives the step to the
// user; a failure after the move puts the window back. The hand-off record JSON.
std::expected<json::Value, std::string> reveal_handoff_window(const PreviewActionServices& services,
                                                              const std::string& request_id);

// The error text of a native reveal status: none for 0.
std::optional<std::string> reveal_status_text(std::int32_t status);

// Appends the hand-off span [t, t] to the running recording, t the whole ms on its clock now;
// nothing without a recording.
void open_recording_handoff_span();

// The services of the running application over the shell `app`, with the hand-off's own.
PreviewActionServices preview_action_services(webview::App& app, external_action::HandoffServices handoff);

}  // namespace fw::agent_preview
