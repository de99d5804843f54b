/*
 * Builds error messages that carry a line and column, either by counting through the text up to a
 * pointer or by rearranging the text of a nlohmann parse error.
 */
#include "common/json_position.h"

#include <fmt/format.h>

namespace fw::json {

std::string with_position(std::string_view message, std::string_view text, const char* at) {
  std::size_t line = 1, column = 0;
  for (const char* c = text.data(); c < at; ++c) {
    if (*c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("{}: line {}, column {}", message, line, column);
}

std::string describe_syntax_error(std::string_view what) {
  // Drops the library's bracketed tag first; a message that is not a parse error is returned with
  // just that removed.
  if (auto bracket = what.find("] "); bracket != std::string_view::npos) what.remove_prefix(bracket + 2);
  constexpr std::string_view kAt = "parse error at ";
  if (!what.starts_with(kAt)) return std::string(what);
  what.remove_prefix(kAt.size());
  auto colon = what.find(": ");
  if (colon == std::string_view::npos) return std::string(what);
  return fmt::format("{}: {}", what.substr(colon + 2), what.substr(0, colon));
}

}  // namespace fw::json
