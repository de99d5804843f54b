// What the timeline transfer needs of the window shell beyond the editor windows' shell: window
// geometry in physical pixels, visibility, focus, the stacking place, events to every page and the
// destination windows. The application implements it over GTK and X11 (webview_transfer_windows.h);
// tests use a scripted fake (fake_transfer_windows.h).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::editor_transfer {

// A rectangle in physical pixels of the desktop (top-left origin).
struct PhysicalRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// A window built with the shell's defaults except for these; sizes in logical points.
struct PlainWindowSpec {
  std::string label;
  std::string url;  // relative to the bundle origin
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  bool center = false;
};

// Geometry, visibility, focus and stacking queries run on the main thread only; emit_to_all and
// create_window may be called on any thread (they carry their work to the main thread).
class TransferWindows {
 public:
  virtual ~TransferWindows() = default;

  virtual std::expected<double, std::string> scale_factor(std::string_view label) = 0;
  // The content area (without the window manager's frame) and the outer frame (with it).
  virtual std::expected<PhysicalRect, std::string> content_area(std::string_view label) = 0;
  virtual std::expected<PhysicalRect, std::string> outer_frame(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_visible(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_focused(std::string_view label) = 0;
  // The window's place from the top of the stacking order (1 = frontmost, 0 = not in it); none
  // when the window has no native window; an error when the guarded query failed.
  virtual std::optional<std::expected<std::int64_t, std::string>> ordered_index(std::string_view label) = 0;

  // Sends `event` to the pages of every window.
  virtual std::expected<void, std::string> emit_to_all(std::string_view event, const json::Value& payload) = 0;
  // Creates the window hidden, its page loading. Error: the shell's text.
  virtual std::expected<void, std::string> create_window(const PlainWindowSpec& spec) = 0;
};

}  // namespace fw::editor_transfer
