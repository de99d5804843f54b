/*
 * Holds the process-wide table of named test probes behind one mutex, and answers start-up's
 * questions about test switches from environment variables. The two on/off switches count only
 * when the value is exactly "1"; the echo takes any text, even an empty one.
 */
#include "test_rig/test_rig.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace fw {

namespace {
struct Probes {
  std::mutex mutex;
  std::map<std::string, TestProbe, std::less<>> by_name;  // guarded by mutex
};
Probes& probes() {
  static Probes* instance = new Probes();  // outlives every caller
  return *instance;
}
}  // namespace

void register_test_probe(std::string name, TestProbe probe) {
  std::lock_guard lock(probes().mutex);
  probes().by_name[std::move(name)] = std::move(probe);
}

std::optional<TestProbe> find_test_probe(std::string_view name) {
  std::lock_guard lock(probes().mutex);
  const auto it = probes().by_name.find(name);
  if (it == probes().by_name.end()) return std::nullopt;
  // A copy, so the caller runs it with the lock released; a long probe blocks nobody here, and a
  // probe may itself look up or register others.
  return it->second;
}

void test_rig_before_context() {
  const char* fail = std::getenv("FRAMEWELL_TEST_FAIL_CONTEXT");
  if (fail != nullptr && std::string_view(fail) == "1") {
    throw std::runtime_error("context generation failed on request of the test rig");
  }
}

std::vector<std::string> test_rig_page_scripts() { return {"window.__FRAMEWELL_TEST_RIG__ = true;"}; }

bool test_rig_page_console() {
  const char* console = std::getenv("FRAMEWELL_TEST_PAGE_CONSOLE");
  return console != nullptr && std::string_view(console) == "1";
}

void test_rig_after_setup() {
  if (const char* echo = std::getenv("FRAMEWELL_TEST_ECHO")) {
    std::printf("%s\n", echo);
    std::fflush(stdout);
  }
}

}  // namespace fw
