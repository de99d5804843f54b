/*
 * Checks parse_chord with two tables, one of texts it accepts and one of texts it refuses,
 * comparing exact modifier bits, keysyms and error texts. Each assertion prints the chord's text,
 * so a failing row can be told from the others.
 */
#include "webview/shortcut_chord.h"

#include <gtest/gtest.h>

namespace webview {
namespace {

TEST(ParseChord, ModifiersAndKeys) {
  struct Case {
    const char* text;
    unsigned modifiers;
    const char* keysym;
  };
  // Several spellings share a result: CommandOrControl gives the Control bit, while Cmd and Meta
  // give Super. PageDown becomes the X name Next, and the plus key is spelled Plus because "+"
  // separates the parts.
  const Case cases[] = {
      {"Control+Shift+R", kChordControl | kChordShift, "r"},
      {" ctrl + alt + 5 ", kChordControl | kChordAlt, "5"},
      {"CommandOrControl+Space", kChordControl, "space"},
      {"Cmd+Option+F12", kChordSuper | kChordAlt, "F12"},
      {"Meta+F24", kChordSuper, "F24"},
      {"Shift+PageDown", kChordShift, "Next"},
      {"Control+Arrow Up", kChordControl, "Up"},
      {"Control+,", kChordControl, "comma"},
      {"Control+BracketLeft", kChordControl, "bracketleft"},
      {"Alt+Numpad7", kChordAlt, "KP_7"},
      {"Control+KeyQ", kChordControl, "q"},
      {"Control+Digit0", kChordControl, "0"},
      {"Control+Plus", kChordControl, "plus"},
      {"Escape", 0, "Escape"},
  };
  for (const auto& c : cases) {
    const auto chord = parse_chord(c.text);
    // Fatal, because the fields below may be read only from a successful result.
    ASSERT_TRUE(chord) << c.text << ": " << chord.error();
    EXPECT_EQ(chord->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(chord->keysym, c.keysym) << c.text;
  }
}

TEST(ParseChord, RefusesWhatIsNoChord) {
  struct Case {
    const char* text;
    const char* error;
  };
  // F0 and F25 lie just outside the function keys; F24 is accepted above.
  const Case cases[] = {
      {"", "invalid shortcut \"\": no key"},
      {"Control+Shift", "invalid shortcut \"Control+Shift\": no key"},
      {"Control+Banana", "invalid shortcut \"Control+Banana\": unknown key \"Banana\""},
      {"Control+A+B", "invalid shortcut \"Control+A+B\": more than one key"},
      {"Control+F25", "invalid shortcut \"Control+F25\": unknown key \"F25\""},
      {"Control+F0", "invalid shortcut \"Control+F0\": unknown key \"F0\""},
      {"Control+", "invalid shortcut \"Control+\": it ends with \"+\""},
  };
  for (const auto& c : cases) {
    const auto chord = parse_chord(c.text);
    ASSERT_FALSE(chord) << c.text;
    EXPECT_EQ(chord.error(), c.error);
  }
}

}  // namespace
}  // namespace webview
