#include "lib/termination.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace fw {
namespace {

// The watcher acts on the first byte only, and a closed pipe ends it without an exit.
TEST(TerminationSignalWatcher, ExitsOnceOnTheFirstByteAndNeverOnEndOfFile) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "xx", 2), 2);
  int exits = 0;
  ::testing::internal::CaptureStdout();
  run_termination_signal_watcher(fds[0], [&exits] { ++exits; });
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(out, termination_line(0) + "\n");
  ::close(fds[1]);
  run_termination_signal_watcher(fds[0], [&exits] { ++exits; });  // one byte left, then EOF
  run_termination_signal_watcher(fds[0], [&exits] { ++exits; });
  EXPECT_EQ(exits, 2);
  ::close(fds[0]);
}

TEST(TerminationSignalHandler, WritesOneByteToTheStoredDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int before = TERMINATION_SIGNAL_FD.exchange(fds[1]);
  on_termination_signal(15);
  TERMINATION_SIGNAL_FD.exchange(before);
  char byte = 0;
  ASSERT_EQ(::read(fds[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace fw
