// Chords of global shortcuts ("Control+Shift+R"): modifier words and one key, joined by "+".
// Pure functions, any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace webview {

enum ChordModifier : unsigned {
  kChordControl = 1,  // Control, Ctrl, and CommandOrControl
  kChordShift = 2,
  kChordAlt = 4,    // Alt, Option
  kChordSuper = 8,  // Command, Cmd, Meta, Super
};

struct Chord {
  unsigned modifiers = 0;  // ChordModifier bits
  std::string keysym;      // the X keysym name of the key ("r", "F5", "Return", "KP_1", "comma")
};

// Modifier words are matched ignoring case; key names after lower-casing and removing blanks.
// Errors name the chord and the part at fault.
std::expected<Chord, std::string> parse_chord(std::string_view text);

}  // namespace webview
