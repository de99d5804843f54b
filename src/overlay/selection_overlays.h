// The selection overlays: one transparent always-on-top web-view window per display, opened before
// a screenshot or a recording, focused under the pointer, made click-through while a take runs and
// closed with their camera shells and previews. "main" sits above them while they are open.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/capture_area.h"
#include "common/json.h"
#include "recording/active_recording.h"

namespace fw::overlay {

inline constexpr std::int64_t kOverlayLevel = 5;
inline constexpr std::int64_t kMainAboveOverlaysLevel = 25;
inline constexpr std::int64_t kMainFloatingLevel = 3;

// One overlay window as the build asks for it.
struct OverlayWindowSpec {
  std::string label;
  std::string url;    // "selection-overlay.html?…"
  std::string title;  // "Screen Capture Overlay"
  CaptureArea frame;  // the display's rectangle, points
};

// What the overlays need of the application. Unless marked, any thread (window work is carried to
// the main thread and waited for).
struct OverlayHost {
  std::function<bool()> screen_capture_allowed;
  std::function<std::vector<CaptureArea>()> displays;
  std::function<std::vector<std::string>()> window_labels;
  // Asks for the window to close; a label not open is ignored.
  std::function<void(const std::string& label)> request_close;
  // True once no window has the label, false when it is still open after `limit`.
  std::function<bool(const std::string& label, std::chrono::milliseconds limit)> wait_closed;
  // Builds the window: transparent, undecorated, skip-taskbar and skip-pager, exactly on its frame,
  // focused, level kOverlayLevel. The shell's error text on failure.
  std::function<std::expected<void, std::string>(const OverlayWindowSpec&)> create_window;
  // Whether transparent windows show what lies below (a compositing manager runs).
  std::function<bool()> compositing;
  // Puts "main" at `level` (raised to the front for levels above the overlays); false when "main" is
  // not open.
  std::function<bool(std::int64_t level)> set_main_level;
  // The system pointer, desktop points, top-left origin.
  std::function<std::optional<recording::Point>()> pointer;
  // Shows the window, focuses it and gives its web view the keyboard; false when it is not open.
  // Posts and returns at once.
  std::function<bool(const std::string& label)> present_and_focus;
  // Leaves the window up, focusable and click-through as it is, but showing nothing of itself (an
  // empty bounding shape), and waits until the X server has carried that out; a label not open is
  // ignored.
  std::function<void(const std::string& label)> clear_window;
  // Empty input shape (true) or the full one (false); a label not open is not an error. The error
  // text when the request cannot be carried out.
  std::function<std::expected<void, std::string>(const std::string& label, bool enabled)> set_click_through;
  std::function<void(const std::string& event, const json::Value& payload)> emit_all;
  // Closes every camera shell window ("camera-preview-…").
  std::function<void()> close_camera_windows;
  // Starts the pointer-tracking task on the pool.
  std::function<void()> start_cursor_task;
};

// How long a build waits, after the 100 ms pause, for each old overlay to be gone.
inline constexpr std::chrono::milliseconds kOldOverlayLimit{3000};

// The open overlay labels among `labels`, by display index.
std::vector<std::string> open_overlay_labels(const std::vector<std::string>& labels);

// Async task. `mode` "photo" or "video". "Screen capture permission not granted" or "Failed to
// create overlay window <label>: <error>".
std::expected<void, std::string> build_selection_overlays(const OverlayHost& host, std::string_view mode);
// The overlay of the display under the pointer (edges included), else "overlay"; never fails.
void focus_overlay_under_pointer(const OverlayHost& host);
// Async task. With a label: that window only (any label); without: every open overlay, stopping at
// the first failure, "Failed to set click-through for <label>: <error>".
std::expected<void, std::string> set_overlay_click_through(const OverlayHost& host, bool enabled,
                                                           const std::optional<std::string>& label);
// Before a take's first frame. Without a compositor an overlay shows the picture of its display
// taken when it opened, so every open overlay is cleared off the screen (it stays up for its keys
// until the overlays close); with one the overlays stay as they are, over the live screen. Any
// thread but the main one.
void clear_overlays_for_take(const OverlayHost& host);

// Async task. Stops the tracking, closes every overlay and the camera windows and previews, emits
// "overlay-closed" and puts "main" back at level 3. Never fails.
void close_overlay_windows(const OverlayHost& host);

}  // namespace fw::overlay
