#include "external_action_driver/unicode_lower.h"

#include <vector>

#include <glib.h>

#include "common/utf8.h"

namespace fw::external_action {

namespace {

std::vector<gunichar> decode(std::string_view text) {
  std::vector<gunichar> out;
  for (const utf8::CodePoint& c : utf8::code_points(text)) out.push_back(c.value);
  return out;
}

bool is_cased(gunichar c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      return c == '\'' || c == '.' || c == ':' || c == 0x00b7 || c == 0x2019;
  }
}

// Capital sigma at index i ends a word: a cased letter before it, none after it (case-ignorable
// characters skipped on both sides).
bool is_final_sigma(const std::vector<gunichar>& chars, std::size_t i) {
  bool before = false;
  // The test lowers k before the body uses it, so the unsigned index stops at 0 and i = 0 runs no
  // step.
  for (std::size_t k = i; k-- > 0;) {
    if (is_case_ignorable(chars[k])) continue;
    before = is_cased(chars[k]);
    break;
  }
  if (!before) return false;
  for (std::size_t k = i + 1; k < chars.size(); ++k) {
    if (is_case_ignorable(chars[k])) continue;
    return !is_cased(chars[k]);
  }
  // Nothing cased follows, so the last sigma of "ΟΔΟΣ" becomes ς, while a lone "Σ" has already
  // returned false.
  return true;
}

// GLib writes up to 6 bytes without a terminator, so the returned length is needed.
void append(std::string& out, gunichar c) {
  char buffer[6];
  out.append(buffer, g_unichar_to_utf8(c, buffer));
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  const auto chars = decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const gunichar c = chars[i];
    if (c == 0x0130) {
      append(out, 'i');
      append(out, 0x0307);
    } else if (c == 0x03a3) {
      append(out, is_final_sigma(chars, i) ? 0x03c2 : 0x03c3);
    } else {
      append(out, g_unichar_tolower(c));
    }
  }
  return out;
}

}  // namespace fw::external_action
