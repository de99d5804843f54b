/*
 * Runs a program with its standard output on a pipe and returns the trimmed text if the program
 * exits with status zero in time. One deadline covers two phases: reading until the output ends,
 * then polling for the exit. Passing it in either phase leads to the same kill and reap, and
 * whatever was read by then is dropped.
 */
#include "diagnostics/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/child_spawn.h"
#include "common/utf8.h"

namespace fw::diagnostics {
namespace {

std::string_view trim_ascii_space(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> run_command_output(const std::string& program, const std::vector<std::string>& args,
                                              std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildSpawn start(std::move(argv), true);
  start.output_to(1, pipe_fds[1]).own_process_group();
  if (null_fd >= 0) start.output_to(2, null_fd);
  // The parent closes its own write end right after the start; while that stayed open, read could
  // not report the end of the output.
  const auto child = start.spawn();
  ::close(pipe_fds[1]);
  if (null_fd >= 0) ::close(null_fd);
  if (!child) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string output;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd pfd{pipe_fds[0], POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means poll ran out of time; the check at the top of the loop then ends it, since less
    // than a whole millisecond left counts as none.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the output, which doesn't yet mean that the program has exited.
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  // A program that closed its output may still be running: it gets the rest of the time to exit.
  int status = 0;
  while (!timed_out) {
    const pid_t done = ::waitpid(*child, &status, WNOHANG);
    if (done == *child) break;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    ::usleep(2000);
  }
  // The negative pid addresses the process group set up at the start, so children of the program
  // are ended too. The blocking waitpid then reaps the program, which would otherwise stay a
  // zombie.
  if (timed_out) {
    ::kill(-*child, SIGKILL);
    while (::waitpid(*child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const std::string decoded = utf8::lossy(output);
  const std::string_view trimmed = trim_ascii_space(decoded);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace fw::diagnostics
