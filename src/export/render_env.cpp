/*
 * Parses switches and counts from C strings without allocating or depending on the locale.
 */
#include "export/render_env.h"

#include <string_view>

namespace fw::exports {

bool render_switch_on(const char* value) {
  if (value == nullptr) return false;
  std::string_view text(value);
  // The longest accepted word has four letters; this bound also keeps the loop inside `folded`.
  if (text.size() > 4) return false;
  char folded[4] = {};
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    folded[at] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view lower(folded, text.size());
  return lower == "1" || lower == "on" || lower == "yes" || lower == "true";
}

std::optional<std::uint64_t> render_unsigned_value(const char* value) {
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap: after 1844674407370955161 a
    // digit 5 gives exactly UINT64_MAX, a digit 6 is refused.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace fw::exports
