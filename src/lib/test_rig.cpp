/*
 * Reads its switches from environment variables at the moment of each call, and only when
 * FRAMEWELL_TEST_RIG is set; the other branch has the same functions without effect, so callers
 * need no conditions.
 */
#include "lib/test_rig.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace fw {

#if FRAMEWELL_TEST_RIG

void test_rig_before_context() {
  const char* fail = std::getenv("FRAMEWELL_TEST_FAIL_CONTEXT");
  // Only the exact text "1" counts; "true" or an unset variable leaves start-up alone.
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
    // Stdout to a pipe is buffered, so a waiting reader would otherwise not see the line yet.
    std::fflush(stdout);
  }
}

#else

void test_rig_before_context() {}
std::vector<std::string> test_rig_page_scripts() { return {}; }
bool test_rig_page_console() { return false; }
void test_rig_after_setup() {}

#endif

}  // namespace fw
