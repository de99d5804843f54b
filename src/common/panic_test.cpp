/*
 * Tests that end the process run in a forked child, whose stderr and wait status the parent then
 * examines, since an abort would otherwise kill the test runner. Hooks, before-abort steps and
 * terminate handlers installed there vanish with the child. The guard tests stay in the test
 * process and record reports through a hook that the fixture installs and removes around each
 * test.
 */
#include "common/panic.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace fw {
namespace {

struct ChildResult {
  // The raw waitpid status, to be read with the W* macros.
  int status = 0;
  std::string stderr_text;
};

// Runs `body` in a forked child whose stderr is captured; the child exits 0 if `body` returns.
template <class F>
ChildResult run_in_child(F body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    // The _exit that follows skips exit handlers and does not flush stdio buffers inherited from
    // the parent, which could print their contents twice.
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  // With the parent's write end closed, reading ends when the child's copies close. Reading comes
  // before waitpid because a child that filled the pipe would block and never exit.
  ChildResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.stderr_text.append(buffer, n);
  ::close(fds[0]);
  ::waitpid(pid, &result.status, 0);
  return result;
}

// A child whose body returned exits normally, so a panic that failed to abort gives false here.
bool aborted(const ChildResult& r) { return WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT; }

std::string location_text(const std::source_location& at) {
  return fmt::format("{}:{}:{}", at.file_name(), at.line(), at.column());
}

TEST(Panic, DefaultReporterNamesThreadAndLocationThenAborts) {
  // Captured once and passed to panic, so the expected text and the report share the same line and
  // column.
  const auto at = std::source_location::current();
  auto child = run_in_child([&] {
    std::thread([&] {
      pthread_setname_np(pthread_self(), "worker");
      panic("boom", at);
    }).join();
  });
  EXPECT_TRUE(aborted(child));
  EXPECT_EQ(child.stderr_text, fmt::format("thread 'worker' panicked at {}:\nboom\n", location_text(at)));
}

TEST(Panic, InstalledHookRunsThenPreviousThenBeforeAbortStep) {
  auto child = run_in_child([] {
    // With no hook installed this returns the default reporter, so `previous` can be called either
    // way.
    PanicHook previous = take_panic_hook();
    set_panic_hook([previous](const PanicInfo& info) {
      ::write(STDERR_FILENO, "custom|", 7);
      previous(info);
    });
    set_before_abort([] { ::write(STDERR_FILENO, "|drained", 8); });
    panic("stop");
  });
  EXPECT_TRUE(aborted(child));
  // The forked child runs the body on its main thread, so the reporter prints "main".
  EXPECT_TRUE(child.stderr_text.starts_with("custom|thread 'main' panicked at ")) << child.stderr_text;
  EXPECT_TRUE(child.stderr_text.ends_with(":\nstop\n|drained")) << child.stderr_text;
}

// Escaped exceptions go through the same hook: what() as the message, no message for other payloads.
TEST(Panic, TerminateHandlerReportsEscapedExceptions) {
  struct Case {
    void (*thrower)();
    const char* ending;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("escaped text"); }, ":\nescaped text\n"},
      {[] { throw 42; }, ":\n"},
  };
  for (const auto& c : cases) {
    auto child = run_in_child([&] {
      install_terminate_handler();
      // An exception that leaves a std::thread's function calls std::terminate on that thread, so
      // the join does not return.
      std::thread(c.thrower).join();
    });
    EXPECT_TRUE(aborted(child));
    EXPECT_NE(child.stderr_text.find(" panicked at "), std::string::npos) << child.stderr_text;
    EXPECT_TRUE(child.stderr_text.ends_with(c.ending)) << child.stderr_text;
    // Exactly one line break after the location line for a payload that is not text.
    if (std::string_view(c.ending) == ":\n") {
      EXPECT_EQ(std::count(child.stderr_text.begin(), child.stderr_text.end(), '\n'), 1);
    }
  }
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_panic_hook([this](const PanicInfo& info) {
      // The message is a view that may end with the report, so it is copied into a string.
      reports_.push_back({info.message ? std::optional<std::string>(*info.message) : std::nullopt,
                          location_text(info.location)});
    });
  }
  // The hook captures `this` and must be gone before the fixture is destroyed.
  void TearDown() override { set_panic_hook(nullptr); }

  struct Report {
    std::optional<std::string> message;
    std::string location;
  };
  std::vector<Report> reports_;
};

TEST_F(GuardTest, ValuesPassThroughAndEscapesBecomeErrors) {
  EXPECT_EQ(guard("sum", [] { return 2 + 3; }), 5);
  EXPECT_TRUE(guard("noop", [] {}));
  std::expected<int, std::string> refused = std::unexpected("refused: busy");
  EXPECT_EQ(guard("cmd", [&] { return refused; }), refused);  // not wrapped twice
  EXPECT_TRUE(reports_.empty());

  // Both statements share a line so that `at` has the line number guard records. Their columns
  // differ, so the check below compares only the file and line.
  auto at = std::source_location::current(); auto failed = guard("export-task", [] { throw std::runtime_error("disk full"); return 1; });
  EXPECT_EQ(failed.error(), "export-task: disk full");
  // This lambda returns void, which covers the std::expected<void, std::string> form of the error.
  auto unknown = guard("poll", [] { throw 7; });
  EXPECT_EQ(unknown.error(), "poll: unknown exception");

  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].message, "disk full");
  EXPECT_TRUE(reports_[0].location.starts_with(fmt::format("{}:{}:", at.file_name(), at.line())));
  EXPECT_EQ(reports_[1].message, std::nullopt);
}

}  // namespace
}  // namespace fw
