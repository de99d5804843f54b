#include "lib/stdio_tee.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "lib/test_child.h"

namespace fw {
namespace {

using testing::read_file;
using testing::TempHome;

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

std::shared_ptr<TeeLogFile> open_log(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  EXPECT_GE(fd, 0);
  return std::make_shared<TeeLogFile>(fd);
}

// Several chunks' worth of arbitrary bytes, ending in a partial line and a cut multi-byte character.
TEST(StdioTee, CopiesEveryByteToSavedStreamAndLog) {
  TempHome home;
  std::string input;
  std::mt19937 rng(3);
  for (int i = 0; i < 3 * static_cast<int>(kTeeChunkBytes) + 17; ++i) input.push_back(static_cast<char>(rng()));
  input += "partial line \xC3";

  int in[2], saved[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(saved), 0);
  auto log = home.root() / "tee.log";
  std::thread tee(run_stdio_log_tee, in[0], saved[1], open_log(log), -1);
  std::string through;
  std::thread reader([&] { through = drain(saved[0]); });
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  tee.join();  // closes in[0] and saved[1]
  reader.join();
  ::close(saved[0]);
  EXPECT_EQ(through, input);
  EXPECT_EQ(read_file(log), input);
}

// finish_stdio_tees points the stream back and waits for what was already written.
TEST(StdioTee, FinishDrainsPendingBytesAndRestoresTheStream) {
  TempHome home;
  int terminal[2];
  ASSERT_EQ(::pipe(terminal), 0);
  int stream = ::dup(terminal[1]);
  auto log = home.root() / "tee.log";
  ASSERT_TRUE(tee_stdio_to_native_log(stream, "test", open_log(log)));

  const std::string last = "last words without a line feed";
  ASSERT_EQ(::write(stream, last.data(), last.size()), static_cast<ssize_t>(last.size()));
  finish_stdio_tees();
  EXPECT_EQ(read_file(log), last);

  ASSERT_EQ(::write(stream, "|after", 6), 6);
  ::close(stream);
  ::close(terminal[1]);
  EXPECT_EQ(drain(terminal[0]), last + "|after");
  EXPECT_EQ(read_file(log), last);
  ::close(terminal[0]);
}

// A child process that inherited the stream holds the pipe open; the finish still copies what was
// written and ends the tee at once instead of waiting out its time limit for the child.
TEST(StdioTee, FinishDoesNotWaitForAChildHoldingThePipe) {
  TempHome home;
  int terminal[2];
  ASSERT_EQ(::pipe(terminal), 0);
  int stream = ::dup(terminal[1]);
  auto log = home.root() / "tee.log";
  ASSERT_TRUE(tee_stdio_to_native_log(stream, "child", open_log(log)));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();  // holds the pipe's write end as `stream` until killed
    ::_exit(0);
  }
  const std::string words = "written before the finish";
  ASSERT_EQ(::write(stream, words.data(), words.size()), static_cast<ssize_t>(words.size()));
  const auto started = std::chrono::steady_clock::now();
  finish_stdio_tees(std::chrono::seconds(60));
  const auto waited = std::chrono::steady_clock::now() - started;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_EQ(read_file(log), words);
  ::close(stream);
  ::close(terminal[1]);
  EXPECT_EQ(drain(terminal[0]), words);
  ::close(terminal[0]);
}

}  // namespace
}  // namespace fw
