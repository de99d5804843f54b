#include "lib/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <regex>

#include "lib/test_child.h"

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

TEST(TerminationSignalWatcher, TheStopByteEndsItWithoutAnExit) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "q", 1), 1);
  int exits = 0;
  run_termination_signal_watcher(fds[0], [&exits] { ++exits; });
  EXPECT_EQ(exits, 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

// The handler runs in children only: it counts the signals of its process.
TEST(TerminationSignalHandler, WritesOneByteToTheStoredDescriptor) {
  testing::Child child([](const testing::Child&) {
    int fds[2];
    if (::pipe(fds) != 0) return 2;
    TERMINATION_SIGNAL_FD.exchange(fds[1]);
    on_termination_signal(SIGTERM);
    char byte = 0;
    return ::read(fds[0], &byte, 1) == 1 && byte == 'x' ? 0 : 1;
  });
  EXPECT_TRUE(child.finish().exited_with(0));
}

// While the orderly exit of the first signal is still under way (here it never ends), a second
// signal ends the process at once with 128 + its number, after one line in the native log.
TEST(TerminationSignalHandler, ASecondSignalEndsTheProcessAtOnce) {
  for (const int signal : {SIGTERM, SIGINT}) {
    testing::TempHome home;
    const auto log = home.log_path();
    std::filesystem::create_directories(log.parent_path());
    testing::Child child([&log, signal](const testing::Child&) {
      static std::atomic<bool> exit_asked{false};
      set_termination_log_path(log);
      if (!install_termination_signal_watcher([] { exit_asked = true; })) return 2;
      ::raise(signal);
      // The first signal has started the orderly exit (which never ends here); then the second.
      if (!testing::eventually([] { return exit_asked.load(); })) return 4;
      ::raise(signal);
      return 3;  // not reached
    });
    const auto result = child.finish();
    SCOPED_TRACE(signal);
    EXPECT_TRUE(result.exited_with(128 + signal)) << result.status;
    EXPECT_EQ(result.out, termination_line(0) + "\n");
    const std::string text = testing::read_file(log);
    static const std::regex line(
        R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?\+00:00\] \[core\] \[warn\] second termination signal (\d+): exiting at once with status (\d+)\n$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    EXPECT_EQ(m[2], std::to_string(signal));
    EXPECT_EQ(m[3], std::to_string(128 + signal));
  }
}

}  // namespace
}  // namespace fw
