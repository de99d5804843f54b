#include "common/child_spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fw {
namespace {

// Reads `fd` to its end.
std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

// The child's own report of its signal state, standard input and open descriptors.
constexpr const char* kReport =
    "grep -E '^Sig(Ign|Blk):' /proc/self/status; echo stdin=$(readlink /proc/self/fd/0); ls /proc/self/fd | tr '\\n' ' '";

// What this process carries that a child must not: SIGPIPE ignored, SIGUSR1 blocked, descriptor 100
// open without close-on-exec. Restored afterwards.
class DirtyParent : public ::testing::Test {
 protected:
  void SetUp() override {
    old_pipe_ = ::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask_);
    ASSERT_EQ(::dup2(STDERR_FILENO, 100), 100);
  }
  void TearDown() override {
    ::close(100);
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    ::signal(SIGPIPE, old_pipe_);
  }
  // Runs the report through `spawn`-like `start` (given the pipe's write end) and answers its output.
  template <class Start>
  std::string report(Start start) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = start(out[1]);
    ::close(out[1]);
    const std::string text = drain(out[0]);
    ::close(out[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return text;
  }
  // The mask of one "Sig…:" line of /proc/self/status.
  static unsigned long long mask(const std::string& text, const std::string& name) {
    const auto at = text.find(name + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(text.substr(at + name.size() + 2, 16), nullptr, 16);
  }
  static void expect_clean(const std::string& text) {
    // Signals 1 to 31, SIGPIPE among them (glibc keeps its two internal real-time signals ignored).
    EXPECT_EQ(mask(text, "SigIgn") & 0x7fffffffull, 0u) << text;
    EXPECT_EQ(mask(text, "SigBlk"), 0u) << text;
    EXPECT_NE(text.find("stdin=/dev/null"), std::string::npos) << text;
    EXPECT_EQ(text.find(" 100 "), std::string::npos) << text;
  }

  void (*old_pipe_)(int) = SIG_DFL;
  sigset_t old_mask_{};
};

TEST_F(DirtyParent, ASpawnedChildStartsClean) {
  expect_clean(report([](int out) {
    auto pid = ChildSpawn({"/bin/sh", "-c", kReport}).output_to(1, out).spawn();
    EXPECT_TRUE(pid) << std::strerror(pid.error());
    return *pid;
  }));
}

// The forking starts (GLib's child setup, re-executing this program) reset the same state.
TEST_F(DirtyParent, AForkedChildResetBeforeExecStartsClean) {
  expect_clean(report([](int out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out, 1);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      reset_signals_for_exec();
      close_descriptors_on_exec();
      ::execl("/bin/sh", "sh", "-c", kReport, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }));
}

TEST(ChildSpawn, AProgramThatCannotStartIsAnError) {
  auto pid = ChildSpawn({"/nonexistent/program"}).spawn();
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), ENOENT);
}

}  // namespace
}  // namespace fw
