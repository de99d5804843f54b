// Key chords such as "cmd+shift+k": the virtual key code and the modifier flags they name, shared by
// the agent's one-shot key command, external action runs and driven takes. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fw::driven_take {

// One modifier of a chord, in the order its key is pressed: command, shift, option, control.
struct ChordModifier {
  std::uint64_t flag;         // the platform's event flag bit
  std::uint16_t key_code;     // the virtual key code of its left-hand key
};
std::span<const ChordModifier> chord_modifiers();

struct KeyChord {
  std::uint16_t key_code = 0;
  std::uint64_t flags = 0;
};

// Splits at every "+", trims Unicode white space and lower-cases each part; modifier names set their
// flag, key names and single characters set the key code (the last one named wins). Errors
// "unsupported key '{}'" (the trimmed, lower-cased part) and "no key named in chord '{}'" (the
// chord as given).
std::expected<KeyChord, std::string> parse_key_chord(std::string_view chord);

// The last trimmed part that is not a modifier name, in its own letter case; none when every part
// is one.
std::optional<std::string> chord_key_name(std::string_view chord);

// The 4-bit modifier mask of key samples: (flags >> 17) & 0xF.
constexpr std::uint32_t chord_modifier_mask(std::uint64_t flags) {
  return static_cast<std::uint32_t>((flags >> 17) & 0xF);
}

}  // namespace fw::driven_take
