// The helper panel's rules as pure functions: its texts per pane, what each positioning tick does,
// and where the panel goes under the settings window. Coordinates are points; rectangles of screens
// have their origin at the bottom left (y up); the settings window's bounds are top-left based.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::native::permission_helper {

inline constexpr double kPanelWidth = 348;
inline constexpr double kPanelHeight = 132;     // content; the frame adds the title bar
inline constexpr double kTickSeconds = 0.4;
inline constexpr double kMaxAgeSeconds = 300;
inline constexpr double kNoSettingsCloseSeconds = 15;
inline constexpr double kMinSettingsWindowSide = 300;

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// Draggable panes: "screen-recording", "accessibility", "input-monitoring".
bool pane_is_draggable(std::string_view pane);

struct PanelTexts {
  std::string title;                   // "Allow <app>"
  std::optional<std::string> tooltip;  // only for draggable panes
  std::string accessibility_label;
  std::string message;
};
PanelTexts panel_texts(std::string_view pane, std::string_view app_name, std::string_view bundle_file_name);

// What one tick sees of the desktop.
struct SettingsWindow {
  Rect bounds;  // top-left global space
  bool layer_zero = true;
};
struct TickInputs {
  double age_seconds = 0;
  bool settings_running = false;
  bool settings_or_self_frontmost = false;
  std::vector<SettingsWindow> settings_windows;  // on-screen windows of the settings process, front to back
  std::vector<Rect> screen_frames;               // bottom-left space; the first is the main screen
  std::vector<Rect> visible_frames;              // same order
  double panel_frame_width = kPanelWidth;
  double panel_frame_height = kPanelHeight;
};

enum class TickAction { Close, Hide, Show };
struct TickDecision {
  TickAction action = TickAction::Hide;
  double x = 0, y = 0;  // panel origin when shown (bottom-left space)
};
TickDecision decide_tick(const TickInputs& in);

// The panel's origin under `window` (top-left bounds): centred, 10 points below, kept 8 points inside
// the visible frame of the screen holding the window's centre (the lower limit wins).
std::pair<double, double> panel_origin(const Rect& window, const std::vector<Rect>& screen_frames,
                                       const std::vector<Rect>& visible_frames, double pw, double ph);

}  // namespace fw::native::permission_helper
