// Samples of a take: pointer samples and key transitions, as the polling task, agents and the side
// files of a recording folder hold them. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fw::recording {

// One pointer sample. x, y in points relative to the captured area's top-left corner; timestamp in
// ms on the recording clock; event_type "position", "mouseDown" or "mouseUp". No producer sets
// cursor_type; the readers pass it through.
struct CursorPosition {
  double x = 0;
  double y = 0;
  std::uint64_t timestamp = 0;
  std::string event_type;
  std::optional<std::string> cursor_type;

  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// One key transition. key_code is the macOS virtual key code (the poller maps X11 keysyms onto it);
// modifiers: bit 0 shift, bit 1 control, bit 2 option (Alt), bit 3 command (Super).
struct KeyEvent {
  std::uint64_t timestamp = 0;
  std::string event_type;  // "keyDown" or "keyUp"
  std::uint16_t key_code = 0;
  std::optional<std::string> key_char;
  std::uint32_t modifiers = 0;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace fw::recording
