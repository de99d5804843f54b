#include "agent_toolkit/child_process.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace fw::agent_toolkit {
namespace {

// The texts that failure messages quote for a client's tool, over real children.
TEST(ExitStatusText, NamesTheExitCodeOrTheSignal) {
  struct Case {
    const char* script;
    const char* text;
    bool zero;
  };
  const Case cases[] = {
      {"exit 0", "exit status: 0", true},
      {"exit 1", "exit status: 1", false},
      {"exit 255", "exit status: 255", false},
      {"kill -KILL $$", "signal: 9 (SIGKILL)", false},
      {"kill -TERM $$", "signal: 15 (SIGTERM)", false},
  };
  for (const Case& c : cases) {
    auto run = run_child("/bin/sh", {"-c", c.script});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(exit_status_text(run->wait_status), c.text) << c.script;
    EXPECT_EQ(run->exited_zero, c.zero) << c.script;
  }
  // A core is written only where the system lets it; the status bit alone decides the text.
  EXPECT_EQ(exit_status_text(SIGABRT | 0x80), "signal: 6 (SIGABRT) (core dumped)");
  EXPECT_EQ(exit_status_text(77), "signal: 77");
}

}  // namespace
}  // namespace fw::agent_toolkit
