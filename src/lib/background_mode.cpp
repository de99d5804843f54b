/*
 * Decides whether the process runs as a background agent, and supplies the command line that
 * decision can be made from. The decision reads only what it is given, so its result depends on
 * nothing but the two inputs. The argument is checked first and can only switch the mode on.
 */
#include "lib/background_mode.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fw {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  auto first = text.find_first_not_of(kSpace);
  // Text of nothing but white space ends here as an empty view, so `last` below always finds a
  // character.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many characters from `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

bool decide_background_agent_mode(std::span<const std::string> arguments,
                                  std::optional<std::string_view> variable) {
  if (std::ranges::any_of(arguments, [](const std::string& a) { return a == kBackgroundAgentArgument; })) {
    return true;
  }
  if (!variable) return false;
  std::string_view value = trim(*variable);
  return value == "1" || equals_ignoring_ascii_case(value, "on") ||
         equals_ignoring_ascii_case(value, "yes") || equals_ignoring_ascii_case(value, "true");
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    // A last piece without its NUL runs to the end of the data. Empty arguments are kept:
    // "a\0\0b\0" gives "a", "" and "b".
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return arguments;
}

}  // namespace fw
