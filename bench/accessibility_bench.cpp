// The alert guard and the control list on a real GTK 3 window (fw_gtk_controls), in ms per call,
// beside the 8 ms step of an external action job (the guard runs before every action). Run inside
// the e2e rig:
//   tests/e2e/rig build/bench/framewell-bench-accessibility
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "framewell_external_action.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each printed figure is the mean of this many back-to-back calls, so a single slow call still
// shifts it by a fiftieth of its excess.
constexpr int kCalls = 50;
constexpr double kJobStepMs = 8.0;

// Reads the client's lines until one holds `needle`; false after 20 s.
bool wait_line(int fd, std::string& buffer, const char* needle) {
  // The deadline covers the whole wait, not each read: the time left is worked out again before
  // each poll, so a client that keeps printing other lines cannot extend it.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // The search covers all text read so far, including lines from earlier calls, so a needle that
  // was already printed returns true at once without reading.
  while (buffer.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // Zero is the end of the client's output, which arrives when it exits, for example with 127
    // after a failed exec.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// Polls until `ready` holds; false after 20 s.
bool eventually(const std::function<bool()>& ready) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!ready()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Copies the text and frees the library's string, so callers own nothing. A null answer becomes
// "(null)", the text main compares against to tell whether a dialog blocks.
std::string take(char* text) {
  std::string out = text != nullptr ? text : "(null)";
  framewell_external_action_free_string(text);
  return out;
}

double ms_per_call(const std::function<void()>& call) {
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) call();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kCalls;
}

void report(const char* what, double ms) {
  std::printf("%-52s %7.2f ms per call (%.1f× a job's %.0f ms step)\n", what, ms, ms / kJobStepMs, kJobStepMs);
}

}  // namespace

int main() {
  // Goes up two directories from the executable, so build/bench/framewell-bench-accessibility
  // gives build/fw_gtk_controls whatever the working directory is.
  const auto client = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "fw_gtk_controls";
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0) return 1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(in[0], 0);
    ::execl(client.c_str(), client.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in[0]);
  std::string lines;
  const auto send = [&](const char* command) { return ::write(in[1], command, std::strlen(command)) > 0; };
  // Each return after the fork goes through here so that the client is ended and reaped; handing
  // the status back allows "return stop(1)".
  const auto stop = [&](int status) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return status;
  };
  if (framewell_external_action_is_trusted() != 1) {
    std::fprintf(stderr, "framewell-bench-accessibility: the accessibility bus does not answer\n");
    return stop(1);
  }
  // The client's own line only shows that the window exists. Its controls reach the accessibility
  // bus later, so the second condition polls; a reply of two characters, such as an empty JSON
  // list, counts as not ready.
  if (!wait_line(out[0], lines, "\"window\":\"Controls\"") || !eventually([&] {
        return take(framewell_external_action_copy_window_controls(pid, 0, 0, 1920, 1080)).size() > 2;
      })) {
    std::fprintf(stderr, "framewell-bench-accessibility: %s did not show its controls\n", client.c_str());
    return stop(1);
  }

  // Keeps the reply of the last timed call, so that it can be printed after the clock has stopped.
  std::string answer;
  report("copy_blocking_alert, no dialog open",
         ms_per_call([&] { answer = take(framewell_external_action_copy_blocking_alert(pid)); }));
  std::printf("  answer: %s\n", answer.c_str());

  if (!send("dialog\n") || !wait_line(out[0], lines, "\"window\":\"Question\"") ||
      !eventually([&] { return take(framewell_external_action_copy_blocking_alert(pid)) != "(null)"; })) {
    std::fprintf(stderr, "framewell-bench-accessibility: the message dialog did not open\n");
    return stop(1);
  }
  report("copy_blocking_alert, message dialog open",
         ms_per_call([&] { answer = take(framewell_external_action_copy_blocking_alert(pid)); }));
  std::printf("  answer: %s\n", answer.c_str());

  if (!send("many\n") || !wait_line(out[0], lines, "\"window\":\"Many buttons\"")) {
    std::fprintf(stderr, "framewell-bench-accessibility: the 100-button window did not open\n");
    return stop(1);
  }
  // The buffer holds everything since the start, so the last match is taken: the newest frame
  // printed for this window.
  const auto many = lines.rfind("\"window\":\"Many buttons\",\"frame\":[");
  int x = 0, y = 0, width = 0, height = 0;
  std::sscanf(lines.c_str() + many, "\"window\":\"Many buttons\",\"frame\":[%d,%d,%d,%d]", &x, &y, &width, &height);
  // Timing starts only once button 80 is listed, so that the calls measure the full list and not a
  // half-filled one.
  if (!eventually([&] {
        return take(framewell_external_action_copy_window_controls(pid, x, y, width, height)).find("Button 80") !=
               std::string::npos;
      })) {
    std::fprintf(stderr, "framewell-bench-accessibility: the 100 buttons did not reach the accessibility bus\n");
    return stop(1);
  }
  report("copy_window_controls, 100-button window (80 listed)",
         ms_per_call([&] { answer = take(framewell_external_action_copy_window_controls(pid, x, y, width, height)); }));
  int listed = 0;
  // Moving one character past each match makes the next search find the following control; the
  // loop ends when no "role" key is left.
  for (std::size_t at = 0; (at = answer.find("\"role\"", at)) != std::string::npos; ++at) ++listed;
  std::printf("  controls listed: %d, %zu bytes\n", listed, answer.size());
  return stop(0);
}
