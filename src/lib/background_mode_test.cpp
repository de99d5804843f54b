/*
 * Checks the mode decision against a table of inputs, and the command-line reader against the
 * running test process itself.
 */
#include "lib/background_mode.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

// Each row pairs a command line with a variable and the expected answer. Near misses matter as
// much as hits: an argument with a prefix or an "=1" suffix must not count, and "t rue" stays off
// because only the ends are trimmed.
TEST(BackgroundMode, DecisionTable) {
  using Args = std::vector<std::string>;
  struct Case {
    Args arguments;
    std::optional<std::string_view> variable;
    bool on;
  };
  const Case cases[] = {
      {{"framewell"}, std::nullopt, false},
      {{"framewell", "--framewell-background-agent"}, std::nullopt, true},
      {{"framewell", "--x", "--framewell-background-agent", "--y"}, "0", true},  // argument wins
      {{"framewell", "--framewell-background-agent=1"}, std::nullopt, false},
      {{"framewell", "x--framewell-background-agent"}, std::nullopt, false},
      {{"framewell"}, "1", true},
      {{"framewell"}, " TRUE ", true},
      {{"framewell"}, "Yes", true},
      {{"framewell"}, "\ton\n", true},
      {{"framewell"}, "2", false},
      {{"framewell"}, "off", false},
      {{"framewell"}, "0", false},
      {{"framewell"}, "enabled", false},
      {{"framewell"}, "", false},
      {{"framewell"}, "   ", false},
      {{"framewell"}, "t rue", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_background_agent_mode(c.arguments, c.variable), c.on)
        << (c.arguments.size() > 1 ? c.arguments[1] : "") << " / " << c.variable.value_or("<unset>");
  }
}

TEST(BackgroundMode, ProcessArgumentsStartWithTheProgram) {
  auto arguments = process_arguments();
  // An assertion that stops the test, since the next line reads arguments[0].
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("fw_lib_tests"), std::string::npos) << arguments[0];
}

}  // namespace
}  // namespace fw
