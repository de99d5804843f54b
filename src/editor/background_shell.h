// What background editors need of the web-view shell beyond EditorShell: monitors, physical window
// geometry, the web view's page zoom and occlusion switch, the native window's presentation
// settings and their read-back. The application implements it over GTK, GDK and X11
// (lib/background_window_host.h); tests use a scripted fake (fake_background_shell.h). Windows are
// named by label; every call may come from any thread and is carried to the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/displays.h"
#include "editor/capture_profile.h"

namespace fw::editor {

// How a main-thread closure with a window's web view or native window ended without an answer.
struct MainCallFailure {
  enum class Kind {
    HandOver,  // the closure could not be handed to the main thread: `cause` is the shell's text
    TimedOut,  // no reply by the deadline
    NoReply,   // the closure ended without replying
  };
  Kind kind = Kind::HandOver;
  std::string cause;
};
template <typename T>
using MainCall = std::expected<T, MainCallFailure>;

// The channel's own texts for the two waits that end without an answer.
inline constexpr std::string_view kTimedOutOnChannel = "timed out waiting on channel";
inline constexpr std::string_view kChannelClosed = "channel is empty and sending half is closed";

struct PhysicalPoint {
  std::int32_t x = 0, y = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
};
struct PointSize {
  double width = 0, height = 0;
};

// One presentation setting of a native window, in the order the presentation sends them.
enum class WindowSetting {
  IgnoresMouseEvents,  // flag
  AlphaValue,          // real 0..1
  HasShadow,           // flag
  Level,               // signed level: 3 and above keep-above, below 0 keep-below
  OrderFrontRegardless,
  CollectionBehavior,  // 88: skip taskbar, skip pager, sticky; 0 clears them
  Movable,             // flag
  MovableByWindowBackground,  // flag
  ExcludedFromWindowsMenu,    // flag
};
struct WindowSettingStep {
  WindowSetting setting;
  double value = 0;  // flags 0/1
  bool operator==(const WindowSettingStep&) const = default;
};

// What a native window reports after the outer-capture preparation.
struct PresentationReadBack {
  double alpha = 1;
  std::int64_t level = 0;
  bool ignores_mouse_events = false;
  bool has_shadow = true;
  bool is_key_window = false;
};

class BackgroundShell {
 public:
  virtual ~BackgroundShell() = default;

  // Geometry through the web-view shell; errors are the shell's texts.
  virtual std::expected<std::vector<MonitorRecord>, std::string> available_monitors(std::string_view label) = 0;
  virtual std::expected<std::optional<MonitorRecord>, std::string> current_monitor(std::string_view label) = 0;
  virtual std::expected<std::optional<MonitorRecord>, std::string> primary_monitor(std::string_view label) = 0;
  virtual std::expected<double, std::string> scale_factor(std::string_view label) = 0;
  virtual std::expected<PhysicalPoint, std::string> outer_position(std::string_view label) = 0;
  virtual std::expected<PhysicalSize, std::string> outer_size(std::string_view label) = 0;
  virtual std::expected<PhysicalSize, std::string> inner_size(std::string_view label) = 0;
  virtual std::expected<void, std::string> set_outer_position(std::string_view label, PhysicalPoint at) = 0;
  // Logical points of the display, top-left origin.
  virtual std::expected<void, std::string> set_outer_position_points(std::string_view label, double x, double y) = 0;
  virtual std::expected<void, std::string> set_inner_size(std::string_view label, PhysicalSize size) = 0;
  virtual std::expected<void, std::string> set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  // The active displays as the capture sources list them ("displayId" is theirs).
  virtual std::vector<capture::DisplayInfo> displays() = 0;
  // Draws the process's windows at `scale` device pixels per point from now on. X11 keeps one
  // window scale per display connection, so every window of the process changes with `label`'s;
  // a scale the platform cannot draw (not whole) leaves them as they are. The scale read back is
  // scale_factor's.
  virtual std::expected<void, std::string> draw_windows_at_scale(std::string_view label, double scale) = 0;

  // Main-thread closures waited for at most `timeout` (2 s for these callers).
  // Sets the native window's frame to `size` points at the same origin and answers the frame's size
  // read back; the inner error text when the view has no native window.
  virtual MainCall<std::expected<PointSize, std::string>> set_outer_frame(std::string_view label, PointSize size) = 0;
  virtual MainCall<double> set_page_zoom(std::string_view label, double zoom) = 0;
  virtual MainCall<double> read_page_zoom(std::string_view label) = 0;
  virtual MainCall<std::int32_t> disable_occlusion_detection(std::string_view label) = 0;

  // The native window's presentation. `native_window` fails with the shell's text when the window
  // has none; `apply_settings` sends the steps in order on the main thread, a failed step not
  // stopping the rest, and waits at most 2 s: then kTimedOutOnChannel, or the shell's text when
  // the work could not be handed over.
  virtual std::expected<void, std::string> native_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> apply_settings(std::string_view label,
                                                          const std::vector<WindowSettingStep>& steps) = 0;
  // `framewell_prepare_window_for_outer_capture` on the window's native window.
  virtual std::int32_t prepare_for_outer_capture(std::string_view label) = 0;
  virtual std::int64_t outer_capture_window_level() = 0;
  virtual std::expected<PresentationReadBack, std::string> read_presentation(std::string_view label) = 0;
  // The native window id (the X window id).
  virtual std::expected<std::uint64_t, std::string> window_number(std::string_view label) = 0;
  // Whether a compositing manager draws the window's screen (on X11: the selection
  // _NET_WM_CM_S<screen> has an owner). Without one a window's opacity is not drawn, so a bench
  // window would show opaque. False when the window is gone or the read fails.
  virtual bool compositing(std::string_view label) = 0;
};

}  // namespace fw::editor
