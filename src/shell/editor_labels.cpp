/*
 * Reads the number at the end of a window label, accepting one spelling per number so that two
 * different labels never yield the same one.
 */
#include "shell/editor_labels.h"

#include <limits>

namespace fw::shell {

std::optional<std::uint64_t> parse_label_number_suffix(std::string_view label, std::string_view prefix) {
  if (!label.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = label.substr(prefix.size());
  if (digits.empty() || digits.front() == '0') return std::nullopt;  // also refuses "0"
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing wraps: after 1844674407370955161 a 5 still fits, a 6
    // does not.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace fw::shell
