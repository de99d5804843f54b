/*
 * Turns chord text into a virtual key code and modifier flags. The text is cut at each plus sign,
 * and each trimmed, lower-cased part is looked up among the modifiers, then the key names, then
 * the single characters. parse_key_chord and chord_key_name share the splitting and the modifier
 * table, so they agree on what a modifier is, but only the parser refuses unknown keys.
 */
#include "driven_take/key_chord.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "common/utf8.h"
#include "external_action_driver/unicode_lower.h"

namespace fw::driven_take {
namespace {

// The flags are the adjacent bits 17 to 20, which chord_modifier_mask relies on: shift gives 1,
// control 2, option 4 and command 8.
constexpr ChordModifier kCommand{0x100000, 55}, kShift{0x20000, 56}, kOption{0x80000, 58}, kControl{0x40000, 59};
// chord_modifiers() returns this array as it stands, so its order is the order of pressing, not
// that of the bits.
constexpr ChordModifier kModifiers[] = {kCommand, kShift, kOption, kControl};

// Holds flags as well as key codes; the parser narrows codes to 16 bits. Names must be lower case,
// since parts are lower-cased before the lookup.
struct Named {
  std::string_view name;
  std::uint64_t value;
};

constexpr Named kModifierNames[] = {{"cmd", kCommand.flag},  {"command", kCommand.flag}, {"shift", kShift.flag},
                                    {"alt", kOption.flag},   {"option", kOption.flag},   {"ctrl", kControl.flag},
                                    {"control", kControl.flag}};

constexpr Named kKeyNames[] = {
    {"return", 36}, {"enter", 36},        {"tab", 48},           {"space", 49},    {"delete", 51},
    {"backspace", 51}, {"escape", 53},    {"esc", 53},           {"left", 123},    {"right", 124},
    {"down", 125},  {"up", 126},          {"minus", 27},         {"equal", 24},    {"leftbracket", 33},
    {"rightbracket", 30}, {"quote", 39},  {"semicolon", 41},     {"backslash", 42}, {"comma", 43},
    {"slash", 44},  {"period", 47},       {"grave", 50}};

// The ANSI layout's codes of the characters a chord may name alone.
constexpr Named kCharacters[] = {
    {"a", 0},  {"s", 1},  {"d", 2},  {"f", 3},  {"h", 4},  {"g", 5},  {"z", 6},  {"x", 7},  {"c", 8},
    {"v", 9},  {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"o", 31},
    {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46}, {"1", 18},
    {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25}, {"0", 29},
    {"=", 24}, {"-", 27}, {"]", 30}, {"[", 33}, {"'", 39}, {";", 41}, {"\\", 42}, {",", 43}, {"/", 44},
    {".", 47}, {"`", 50}};

// A miss is nullopt and not 0, because 0 is the code of "a".
template <std::size_t N>
std::optional<std::uint64_t> find(const Named (&table)[N], std::string_view name) {
  for (const Named& entry : table) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

// `text` without Unicode white space at either end (malformed bytes count as text).
std::string_view trim(std::string_view text) {
  // These starting values mean that no text was seen, so blank input fails the begin < end test
  // below.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = utf8::decode_at(text, at);
    const std::size_t length = decoded ? decoded->second : utf8::sequence_at(text, at).consumed;
    if (!decoded || !utf8::is_unicode_space(decoded->first)) {
      // begin stays at the first character that is not white space while end follows the latest
      // one, so inner spaces are kept.
      begin = std::min(begin, at);
      end = at + length;
    }
    at += length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

// The parts are views into `chord`, and there is at least one. "cmd++" gives "cmd" and two empty
// parts.
std::vector<std::string_view> split_parts(std::string_view chord) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t plus = chord.find('+', start);
    parts.push_back(chord.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

}  // namespace

std::span<const ChordModifier> chord_modifiers() { return kModifiers; }

std::expected<KeyChord, std::string> parse_key_chord(std::string_view chord) {
  KeyChord parsed;
  // Needed because key code 0 is a real key and cannot stand for "none named".
  bool keyed = false;
  for (std::string_view part : split_parts(chord)) {
    const std::string name = external_action::unicode_lower(trim(part));
    if (const auto flag = find(kModifierNames, name)) {
      parsed.flags |= *flag;
    } else if (const auto code = find(kKeyNames, name)) {
      parsed.key_code = static_cast<std::uint16_t>(*code);
      keyed = true;
    } else if (const auto character = find(kCharacters, name)) {
      parsed.key_code = static_cast<std::uint16_t>(*character);
      keyed = true;
    } else {
      return std::unexpected(fmt::format("unsupported key '{}'", name));
    }
  }
  if (!keyed) return std::unexpected(fmt::format("no key named in chord '{}'", chord));
  return parsed;
}

std::optional<std::string> chord_key_name(std::string_view chord) {
  std::optional<std::string> key;
  for (std::string_view part : split_parts(chord)) {
    const std::string_view trimmed = trim(part);
    // Unknown and empty parts count as names here.
    if (!find(kModifierNames, external_action::unicode_lower(trimmed))) key = std::string(trimmed);
  }
  return key;
}

}  // namespace fw::driven_take
