// src/test_rig: the test doors that only FRAMEWELL_TEST_RIG builds compile.
//
// Switches that let end-to-end tests steer start-up. Compiled in only with FRAMEWELL_TEST_RIG;
// release builds get empty functions.
//   FRAMEWELL_TEST_FAIL_CONTEXT=1  the context thread fails (start-up exits with status 101)
//   FRAMEWELL_TEST_ECHO=<text>     <text> and a line feed are printed to stdout once setup has run
//   FRAMEWELL_TEST_PAGE_CONSOLE=1  every web view writes its page console lines to stdout (so they
//                                  reach the native log)
// and every bundle page is marked with window.__FRAMEWELL_TEST_RIG__ (its rig hooks then listen).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace fw {

#if FRAMEWELL_TEST_RIG

// The page scripts of test-rig builds (run in every bundle page after the page API); none otherwise.
std::vector<std::string> test_rig_page_scripts();

// Whether page console lines go to stdout (FRAMEWELL_TEST_PAGE_CONSOLE=1); false in release builds.
bool test_rig_page_console();

// On the context thread, before the context is generated; throws when the failure is asked for.
void test_rig_before_context();

// On the main thread, at the end of application setup.
void test_rig_after_setup();

// Test probes: named checks that subsystems register and the page-call rig runs through the door
// (`page-call --probe NAME [ARGS_JSON]`) on a task-pool thread. A probe answers a value or the
// failure text. Any thread; a name registered twice keeps the second probe.
using TestProbe = std::function<std::expected<json::Value, std::string>(const json::Value& args)>;
void register_test_probe(std::string name, TestProbe probe);
std::optional<TestProbe> find_test_probe(std::string_view name);

#else

inline std::vector<std::string> test_rig_page_scripts() { return {}; }
inline bool test_rig_page_console() { return false; }
inline void test_rig_before_context() {}
inline void test_rig_after_setup() {}

#endif

}  // namespace fw
