/*
 * Runs a program to its end and returns its two output streams with its wait status. The parent
 * reads both pipes in one poll loop, since draining them in turn could leave the child blocked on
 * the full one, and then waits for the exit. Both stages share one deadline, after which the whole
 * process group is killed and the child reaped. The small text helpers turn the raw status and
 * bytes into something that can be shown.
 */
#include "agent_toolkit/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/child_spawn.h"
#include "common/utf8.h"

extern char** environ;

namespace fw::agent_toolkit {
namespace {

// Owns both descriptors, so early returns close them. -1 marks an end as closed; without it the
// destructor would close the number again, which by then may belong to another open file.
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void close_end(int i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
};

std::vector<std::string> child_environment(const std::optional<std::string>& path_env) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    // The inherited entry is dropped so that the child does not receive two PATH values.
    if (path_env && std::strncmp(*e, "PATH=", 5) == 0) continue;
    env.emplace_back(*e);
  }
  if (path_env) env.push_back("PATH=" + *path_env);
  return env;
}

// Waits for `pid` until `deadline` (none: for as long as it takes); false at the deadline.
bool wait_until(pid_t pid, int& status, std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    // waitpid takes no time limit, so with a deadline it is polled every 5 ms. The clock is looked
    // at after the poll, so a child that has already ended is reported as ended even at the
    // deadline.
    const pid_t got = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return true;  // not ours to wait for any more
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
    if (deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::expected<ChildResult, std::string> run_child(const std::string& program, const std::vector<std::string>& args,
                                                  const ChildOptions& options) {
  Pipe out, err;
  // Close-on-exec keeps children started by other threads from inheriting the write ends, which
  // would hold back end of file here.
  if (::pipe2(out.fds, O_CLOEXEC) != 0 || ::pipe2(err.fds, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Its own group, so that a time-out ends whatever it started too.
  auto started = ChildSpawn(std::move(argv))
                     .output_to(1, out.fds[1])
                     .output_to(2, err.fds[1])
                     .own_process_group()
                     .environment(child_environment(options.path_env))
                     .spawn();
  if (!started) return std::unexpected(std::string(std::strerror(started.error())));
  const pid_t pid = *started;
  // The parent's copies of the write ends must go, or the reads below would never see end of file.
  out.close_end(1);
  err.close_end(1);

  ChildResult result;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // A timeout of zero or less means no limit.
  if (options.timeout.count() > 0) deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    int wait_ms = -1;
    if (deadline) {
      // Rounded up: with 0.4 ms left this waits 1 ms, where truncation would give 0 and report the
      // time-out early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A pipe that was closed with nothing left to read may report POLLHUP alone; skipping it
      // would make the loop spin.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[8192];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores negative descriptors, so the other stream goes on alone. The Pipe still
        // holds the real number and closes it.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // A child that closed its outputs may still run: the wait for its exit keeps the same deadline.
  int status = 0;
  if (!result.timed_out && !wait_until(pid, status, deadline)) result.timed_out = true;
  // The child is not yet reaped here, so its pid, which is also its group's number, cannot have
  // been reused. The wait after the kill reaps it. Output read so far stays in the result.
  if (result.timed_out) {
    ::kill(-pid, SIGKILL);
    (void)wait_until(pid, status, std::nullopt);  // killed: it ends at once
  }
  result.wait_status = status;
  // A child may still exit with 0 between the deadline and the kill; that counts as timed out, not
  // as success.
  result.exited_zero = !result.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// On Linux a wait status of 256 gives "exit status: 1" and 9 gives "signal: 9 (SIGKILL)".
// sigabbrev_np returns the name without its SIG prefix, and null for a number it does not know, in
// which case the number stands alone.
std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (!WIFSIGNALED(wait_status)) return "wait status: " + std::to_string(wait_status);
  const int signal = WTERMSIG(wait_status);
  std::string text = "signal: " + std::to_string(signal);
  if (const char* name = ::sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
  if (WCOREDUMP(wait_status)) text += " (core dumped)";
  return text;
}

std::string lossy_utf8(std::string_view bytes) { return utf8::lossy(bytes); }

std::string trimmed(std::string_view text) {
  // Spelled out because isspace depends on the locale and is undefined for negative char values,
  // which UTF-8 bytes can be.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace fw::agent_toolkit
