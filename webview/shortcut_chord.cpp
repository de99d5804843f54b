/*
 * Turns shortcut text such as "CmdOrCtrl+Shift+K" into modifier flags and one X keysym name.
 * parse_chord splits the text at each "+", normalises every part and tries it first as a modifier,
 * then as a key. Parts may come in any order, but exactly one must be a key. Failures come back as
 * a message that quotes the whole text.
 */
#include "webview/shortcut_chord.h"

#include <cctype>
#include <map>
#include <vector>

#include <fmt/format.h>

namespace webview {
namespace {

// Blanks inside a word go too, so "Page Up" matches "pageup". The casts matter because the ctype
// functions are undefined for negative char values.
std::string lower_without_blanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Answers 0 for a word that is no modifier, which sends the caller on to the key lookup.
// "CmdOrCtrl" means Control here, while "Cmd" alone means Super.
unsigned modifier_of(const std::string& word) {
  static const std::map<std::string, unsigned> words = {
      {"cmdorctrl", kChordControl}, {"commandorcontrol", kChordControl}, {"commandorctrl", kChordControl},
      {"cmdorcontrol", kChordControl}, {"control", kChordControl},     {"ctrl", kChordControl},
      {"shift", kChordShift},          {"alt", kChordAlt},              {"option", kChordAlt},
      {"cmd", kChordSuper},            {"command", kChordSuper},        {"meta", kChordSuper},
      {"super", kChordSuper},
  };
  const auto it = words.find(word);
  return it == words.end() ? 0 : it->second;
}

// `name` is lower-cased without blanks; "" when it names no key.
std::string keysym_of(const std::string& name) {
  static const std::map<std::string, std::string> named = {
      {"space", "space"},         {"spacebar", "space"},       {"esc", "Escape"},
      {"escape", "Escape"},       {"return", "Return"},        {"enter", "Return"},
      {"tab", "Tab"},             {"backspace", "BackSpace"},  {"delete", "Delete"},
      {"forwarddelete", "Delete"}, {"home", "Home"},           {"end", "End"},
      {"pageup", "Prior"},        {"pagedown", "Next"},        {"up", "Up"},
      {"down", "Down"},           {"left", "Left"},            {"right", "Right"},
      {"arrowup", "Up"},          {"arrowdown", "Down"},       {"arrowleft", "Left"},
      {"arrowright", "Right"},    {",", "comma"},              {"comma", "comma"},
      {".", "period"},            {"period", "period"},        {"/", "slash"},
      {"slash", "slash"},         {"\\", "backslash"},         {"backslash", "backslash"},
      {";", "semicolon"},         {"semicolon", "semicolon"},  {"'", "apostrophe"},
      {"quote", "apostrophe"},    {"`", "grave"},              {"backquote", "grave"},
      {"-", "minus"},             {"minus", "minus"},          {"=", "equal"},
      {"equal", "equal"},         {"[", "bracketleft"},        {"bracketleft", "bracketleft"},
      {"]", "bracketright"},      {"bracketright", "bracketright"},
  };
  if (const auto it = named.find(name); it != named.end()) return it->second;
  std::string_view n = name;
  // Strips the prefix of names with one character after it: "keya" becomes "a" and "digit7"
  // becomes "7".
  if ((n.starts_with("key") || n.starts_with("digit")) && n.size() == (n[0] == 'k' ? 4u : 6u)) n = n.substr(n.size() - 1);
  if (n.size() == 1 && (std::isalpha(static_cast<unsigned char>(n[0])) || std::isdigit(static_cast<unsigned char>(n[0]))))
    return std::string(n);
  // Accepts "f1" to "f24"; "f0", "f01" and "f25" are refused. A lone "f" was already taken as a
  // letter above, and at most two digits reach stoi, so it cannot overflow.
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f' && std::isdigit(static_cast<unsigned char>(n[1]))) {
    const std::string digits(n.substr(1));
    if (digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0') {
      const int number = std::stoi(digits);
      if (number >= 1 && number <= 24) return "F" + digits;
    }
  }
  // "numpad5" becomes "KP_5".
  if (n.size() == 7 && n.starts_with("numpad") && std::isdigit(static_cast<unsigned char>(n[6])))
    return std::string("KP_") + n[6];
  return "";
}

}  // namespace

std::expected<Chord, std::string> parse_chord(std::string_view text) {
  const auto fail = [&](const std::string& why) {
    return std::unexpected(fmt::format("invalid shortcut \"{}\": {}", text, why));
  };
  Chord chord;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The bound includes the size itself: after "ctrl+" the start is 5, the size of the text, and
  // substr there still validly gives an empty part.
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start);
    const std::string_view part = trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    // Empty parts are dropped, so empty text ends as "no key" below.
    if (!part.empty()) parts.push_back(part);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // A "+" key itself is written "Plus"; a trailing "+" would otherwise vanish silently.
  if (!text.empty() && trim(text).ends_with('+')) return fail("it ends with \"+\"");
  for (std::string_view part : parts) {
    const std::string word = lower_without_blanks(part);
    if (const unsigned m = modifier_of(word)) {
      chord.modifiers |= m;
      continue;
    }
    // Handled here because "+" is the separator and can never arrive as a part of its own.
    std::string keysym = word == "plus" ? "plus" : keysym_of(word);
    if (keysym.empty()) return fail(fmt::format("unknown key \"{}\"", part));
    // "a+b" fails here, whereas a repeated modifier merely sets the same flag again.
    if (!chord.keysym.empty()) return fail("more than one key");
    chord.keysym = std::move(keysym);
  }
  // Reached by text made of modifiers alone, such as "ctrl+shift".
  if (chord.keysym.empty()) return fail("no key");
  return chord;
}

}  // namespace webview
