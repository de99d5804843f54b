/*
 * Turns a Range header into clipped inclusive byte ranges in a single pass over its
 * comma-separated items. Syntax errors return the untouched `whole` result at once, dropping
 * ranges already collected, while items that merely miss the resource are skipped. The kind is
 * settled only after the last item.
 */
#include "webview/byte_range.h"

#include <charconv>
#include <optional>
#include <strings.h>

#include "webview/response.h"

namespace webview {
namespace {

// A run of decimal digits only (no sign, no blank); nothing on overflow.
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so the end check is what refuses "10x".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  const RangeRequest whole;
  header = trim_blanks(header);
  const auto eq = header.find('=');
  if (eq == std::string_view::npos) return whole;
  const std::string_view unit = trim_blanks(header.substr(0, eq));
  if (unit.size() != 5 || strncasecmp(unit.data(), "bytes", 5) != 0) return whole;

  // Starts as Unsatisfiable and is upgraded at the end only if some range survived.
  RangeRequest out{RangeRequest::Kind::Unsatisfiable, {}};
  std::string_view items = header.substr(eq + 1);
  bool any_item = false;
  while (true) {
    const auto comma = items.find(',');
    const std::string_view item = trim_blanks(items.substr(0, comma));
    if (!item.empty()) {
      any_item = true;
      const auto dash = item.find('-');
      if (dash == std::string_view::npos) return whole;
      const std::string_view a = trim_blanks(item.substr(0, dash));
      const std::string_view b = trim_blanks(item.substr(dash + 1));
      if (a.empty()) {  // suffix: the last N bytes
        const auto n = read_number(b);
        if (!n) return whole;
        // For size 1000, N = 100 gives 900-999 and N = 5000 gives 0-999. The size test keeps `size
        // - 1` from wrapping.
        if (*n > 0 && size > 0) out.ranges.push_back({*n >= size ? 0 : size - *n, size - 1});
      } else {
        const auto first = read_number(a);
        if (!first) return whole;
        std::uint64_t last = UINT64_MAX;
        if (!b.empty()) {
          const auto l = read_number(b);
          if (!l || *l < *first) return whole;
          last = *l;
        }
        // An open "100-" keeps last at UINT64_MAX and is clipped here to size - 1.
        if (*first < size) out.ranges.push_back({*first, last >= size ? size - 1 : last});
      }
    }
    if (comma == std::string_view::npos) break;
    items.remove_prefix(comma + 1);
  }
  if (!any_item) return whole;
  if (!out.ranges.empty()) out.kind = RangeRequest::Kind::Ranges;
  return out;
}

}  // namespace webview
