// The tray's model, free of any toolkit: the menu built from a snapshot of the application's state,
// the tooltip, the two renderings of the built-in glyph, the agents' display preference and the
// decisions of the click and menu handlers. The status-notifier item (src/lib) shows what this
// builds. Any thread unless noted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::shell {

// One menu entry: an item (id and text), a separator, or a submenu (text and children).
struct TrayItem {
  enum class Kind { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  std::vector<TrayItem> children;
};

struct TrayRecordingSnapshot {
  std::string label;
  std::optional<std::string> subject;
  std::optional<std::string> beat;
  bool agent_holds_mouse = false;
};

// What the tray shows, copied by the caller one lock at a time.
struct TraySnapshot {
  std::optional<TrayRecordingSnapshot> recording;
  std::vector<std::string> capturing_names;  // in ascending label order
  bool agent_preview_exists = false;
  bool background_agent_mode = false;
  std::string preference = "auto";
  std::vector<std::string> display_names;  // friendly names in display-list order
};

std::vector<TrayItem> build_tray_menu(const TraySnapshot& state);
std::string tray_tooltip(bool recording, const std::vector<std::string>& capturing_names);

// 8-bit RGBA, rows top to bottom, no padding.
struct TrayIconImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool is_template = false;
};

// The built-in 64 × 64 glyph decoded; none when it cannot be decoded.
std::optional<TrayIconImage> decode_tray_glyph();
// Template rendering (colour zeroed, alpha kept, marked template) or badge rendering (the glyph with
// the red disc, not template) of `glyph`.
TrayIconImage tray_template_rendering(TrayIconImage glyph);
TrayIconImage tray_badge_rendering(TrayIconImage glyph);
// The icon for the state: badge while recording or capturing, else template; none when the glyph
// cannot be decoded.
std::optional<TrayIconImage> tray_icon_for(bool recording, bool capturing);

// The process-wide agents' display preference: "auto", "virtual" or a display position. Never stored.
std::string tray_capture_target_preference();
void set_tray_capture_target_preference(std::string value);

// What the handlers do, given by the application.
struct TrayActions {
  std::function<void()> exit_app;
  std::function<void()> show_main_window;
  std::function<void()> hide_main_window;
  std::function<void()> show_agent_preview;
  std::function<void()> stop_recording_async;  // hands the stop to the task pool and returns
  std::function<void()> refresh_tray;
};

// Acts on a chosen menu item's id. Main thread.
void handle_tray_menu_event(std::string_view id, const TrayActions& actions);

// The window facts a left click looks at. `main_visible` none: "main" is missing; a failed query
// counts as hidden.
struct TrayClickState {
  bool agent_preview_exists = false;
  bool agent_preview_minimized = false;
  bool background_agent_mode = false;
  bool main_exists = false;
  bool main_visible = false;
};
enum class TrayButton { Left, Right, Middle };
// Only a left-button release counts. Main thread.
void handle_tray_icon_click(TrayButton button, bool released, const TrayClickState& state, const TrayActions& actions);

}  // namespace fw::shell
