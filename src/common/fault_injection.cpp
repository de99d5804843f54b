#include "common/fault_injection.h"

#if FRAMEWELL_TEST_RIG

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

namespace fw::fault {
namespace {

struct Points {
  std::mutex mutex;
  std::optional<std::set<std::string, std::less<>>> armed;  // read from the variable on first use
};

Points& points() {
  static Points* instance = new Points();  // lives to the end of the process
  return *instance;
}

std::set<std::string, std::less<>> parse(std::string_view text) {
  std::set<std::string, std::less<>> out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    if (!item.empty()) out.emplace(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

void arm(std::string_view list) {
  std::lock_guard lock(points().mutex);
  points().armed = parse(list);
}

bool armed(std::string_view point) {
  auto& p = points();
  std::lock_guard lock(p.mutex);
  if (!p.armed) {
    const char* variable = std::getenv("FRAMEWELL_TEST_FAULT");
    p.armed = parse(variable ? variable : "");
  }
  return p.armed->contains(point);
}

void point(std::string_view name) {
  if (!armed(name)) return;
  {
    std::lock_guard lock(points().mutex);
    points().armed->erase(std::string(name));  // once: the next attempt goes through
  }
  throw std::runtime_error("injected fault at " + std::string(name));
}

}  // namespace fw::fault

#endif
