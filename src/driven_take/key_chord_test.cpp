// The chord parser against its tables: modifiers, names, single characters, white space, casing and
// the two refusals.
#include "driven_take/key_chord.h"

#include <gtest/gtest.h>

namespace fw::driven_take {
namespace {

// One accepted chord with the results of both functions: code and flags from parse_key_chord, the
// name from chord_key_name.
struct ChordCase {
  const char* chord;
  std::uint16_t key_code;
  std::uint64_t flags;
  const char* key_name;  // nullptr: none
};

TEST(KeyChord, ParsesKeysModifiersAndNames) {
  // Flags combine by bit: command 0x100000 and shift 0x20000 give 0x120000, and naming option
  // twice changes nothing. "a+b" gives 11, the code of "b", because the later key replaces the
  // earlier.
  const ChordCase cases[] = {
      {"Cmd+Shift+K", 40, 0x120000, "K"},
      {" cmd + a ", 0, 0x100000, "a"},
      {"a+b", 11, 0, "b"},
      {"option+alt+x", 7, 0x80000, "x"},
      {"ctrl+control+Return", 36, 0x40000, "Return"},
      {"COMMAND+OPTION+Esc", 53, 0x180000, "Esc"},
      {"backspace", 51, 0, "backspace"},
      {"shift+leftbracket", 33, 0x20000, "leftbracket"},
      {"shift+=", 24, 0x20000, "="},
      {"`", 50, 0, "`"},
      {"\\", 42, 0, "\\"},
      {"9", 25, 0, "9"},
      {"\u0085cmd\u3000+\u00a0tab\u2029", 48, 0x100000, "tab"},  // NEL, ideographic and no-break spaces
      {"\tShift\n+\vup\r", 126, 0x20000, "up"},
  };
  for (const ChordCase& c : cases) {
    const auto chord = parse_key_chord(c.chord);
    ASSERT_TRUE(chord.has_value()) << c.chord << ": " << chord.error();
    EXPECT_EQ(chord->key_code, c.key_code) << c.chord;
    EXPECT_EQ(chord->flags, c.flags) << c.chord;
    EXPECT_EQ(chord_key_name(c.chord), std::optional<std::string>(c.key_name)) << c.chord;
  }
  // 0x120000 >> 17 is 9, binary 1001: command and shift. 0x1E0000 holds all four modifiers and
  // 0x40000 control alone.
  EXPECT_EQ(chord_modifier_mask(0x120000), 9u);
  EXPECT_EQ(chord_modifier_mask(0x1E0000), 15u);
  EXPECT_EQ(chord_modifier_mask(0x40000), 2u);
}

TEST(KeyChord, RefusesWhatItDoesNotKnow) {
  // Parsing stops at the first part it does not know, so "a+F13+nothing" reports only 'f13'. A
  // plus sign with nothing beside it yields an empty part, which is refused like an unknown key.
  const std::pair<const char*, const char*> cases[] = {
      {"cmd+shift", "no key named in chord 'cmd+shift'"},
      {" Cmd + SHIFT ", "no key named in chord ' Cmd + SHIFT '"},
      {"cmd++", "unsupported key ''"},
      {"+a", "unsupported key ''"},
      {"", "unsupported key ''"},
      {"F5", "unsupported key 'f5'"},
      {"é", "unsupported key 'é'"},
      {"cmd+É", "unsupported key 'é'"},
      {"a+F13+nothing", "unsupported key 'f13'"},
      {"cmd+ ab ", "unsupported key 'ab'"},
      {"KP_1", "unsupported key 'kp_1'"},
      {"\u0130", "unsupported key 'i\u0307'"},  // full lower-casing: capital I with dot above
  };
  for (const auto& [chord, error] : cases) {
    const auto parsed = parse_key_chord(chord);
    ASSERT_FALSE(parsed.has_value()) << chord;
    EXPECT_EQ(parsed.error(), error) << chord;
  }
  // No part besides modifiers gives none, while an empty part gives an empty name, even though the
  // parser refuses that chord.
  EXPECT_EQ(chord_key_name("cmd+Shift"), std::nullopt);
  EXPECT_EQ(chord_key_name("cmd++"), std::optional<std::string>(""));
}

}  // namespace
}  // namespace fw::driven_take
