/*
 * Runs report_memory_pressure for three flag values against a temporary state folder, then checks
 * the levels passed to the callback and the lines written to the native log.
 */
#include "lib/memory_pressure_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "diagnostics/native_log.h"

namespace fw {
namespace {

// Each level is logged at its level and handed on to every web view.
TEST(ReportMemoryPressure, LogsAndEmitsTheLevel) {
  const auto dir = std::filesystem::temp_directory_path() / ("fw-pressure-" + std::to_string(::getpid()));
  // A run that ended early under the same process id may have left its log here.
  std::filesystem::remove_all(dir);
  ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
  std::filesystem::create_directories(native_log_path().parent_path());
  std::vector<std::string> emitted;
  // 6 is 2 and 4 together and must come out as "critical": when both flags are set, the more
  // severe one decides.
  for (const std::uint32_t flags : {6u, 2u, 1u}) {
    report_memory_pressure(flags, [&emitted](std::string_view level) { emitted.emplace_back(level); });
  }
  EXPECT_EQ(emitted, (std::vector<std::string>{"critical", "warn", "normal"}));
  std::ostringstream log;
  log << std::ifstream(native_log_path()).rdbuf();
  EXPECT_NE(log.str().find("[native] [warn] System memory pressure: critical\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("[native] [info] System memory pressure: warn\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("[native] [info] System memory pressure: normal\n"), std::string::npos) << log.str();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fw
