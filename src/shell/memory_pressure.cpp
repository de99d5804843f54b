/*
 * Turns the kernel's pressure-stall text into one of three level names. The reader loads the whole
 * file, the parser takes the ten-second average from the "some" and "full" lines and maps the pair
 * to a flag, and the flag is then named. A file that cannot be opened or parsed ends as "normal".
 */
#include "shell/memory_pressure.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace fw::shell {
namespace {

// The avg10 figure of the line that starts with `kind`.
std::optional<double> avg10_of(std::string_view text, std::string_view kind) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.starts_with(kind) && line.size() > kind.size() && line[kind.size()] == ' ') {
      const auto at = line.find("avg10=");
      if (at == std::string_view::npos) return std::nullopt;
      const std::string_view number = line.substr(at + 6);
      double value = 0;
      // Parsing stops at the first character that is not part of the number, so "12.50 avg60=1.00"
      // gives 12.5.
      const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (ec != std::errc()) return std::nullopt;
      return value;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string_view memory_pressure_level(std::uint32_t flags) {
  if (flags & 4u) return "critical";
  if (flags & 2u) return "warn";
  return "normal";
}

std::optional<std::uint32_t> psi_pressure_flags(std::string_view psi_text) {
  const auto some = avg10_of(psi_text, "some");
  const auto full = avg10_of(psi_text, "full");
  if (!some && !full) return std::nullopt;
  // The full line is judged first, so 40.00 on "some" with 25.00 on "full" gives 4, not 2.
  if (full && *full >= kPressureCriticalPercent) return 4u;
  if (some && *some >= kPressureWarnPercent) return 2u;
  return 1u;
}

std::string_view read_memory_pressure_level(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return "normal";
  std::ostringstream text;
  text << in.rdbuf();
  const auto flags = psi_pressure_flags(text.str());
  return flags ? memory_pressure_level(*flags) : "normal";
}

}  // namespace fw::shell
