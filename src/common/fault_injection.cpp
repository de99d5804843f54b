#include "common/fault_injection.h"

#if FRAMEWELL_TEST_RIG

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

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

namespace {

// Answers whether the point was armed, disarming it.
bool fire(std::string_view name) {
  if (!armed(name)) return false;
  std::lock_guard lock(points().mutex);
  return points().armed->erase(std::string(name)) == 1;  // once: the next pass goes through
}

}  // namespace

void point(std::string_view name) {
  if (fire(name)) throw std::runtime_error("injected fault at " + std::string(name));
}

void stall(std::string_view name, std::chrono::milliseconds how_long) {
  if (fire(name)) std::this_thread::sleep_for(how_long);
}

}  // namespace fw::fault

#endif
