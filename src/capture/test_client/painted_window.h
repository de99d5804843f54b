// For X11 tests: one fw_paint_window client started with --log-input, whose JSON event lines are
// read as they come, with bounded waits. Test-only.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fw::test_client {

// The client beside the build's top folder, found from the test executable upwards.
inline std::filesystem::path paint_window_path() {
  // The parent of the root is the root itself, so the second test ends the climb there.
  for (auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path(); !dir.empty() && dir != dir.parent_path();
       dir = dir.parent_path()) {
    if (std::filesystem::exists(dir / "fw_paint_window")) return dir / "fw_paint_window";
  }
  // execv searches no PATH, so this bare name is tried in the current directory.
  return "fw_paint_window";
}

// The constructor starts the client and returns after its ready line or a failed wait. Later waits
// take lines from the same pipe in order, so an event consumed by one wait is not offered to the
// next.
class Painted {
  using Clock = std::chrono::steady_clock;
  using json = nlohmann::json;
  static constexpr auto kPatience = std::chrono::seconds(20);  // a bound for a loaded machine


 public:
  explicit Painted(std::vector<std::string> args) {
    int fds[2];
    // Close-on-exec drops both pipe ends in the client; its dup2 copy on descriptor 1 lacks the
    // flag and survives.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      std::vector<std::string> all = {paint_window_path().string(), "--log-input"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      // These pointers refer into `all`, which must not grow or go away before execv.
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
    std::string ready;
    EXPECT_TRUE(wait_line([&](const std::string& line) {
      if (line.rfind("ready ", 0) != 0) return false;
      ready = line;
      return true;
    })) << "fw_paint_window did not get ready";
    unsigned long window = 0;
    // "ready 71 10 20 300 200" gives window 71 at 10,20, sized 300 by 200. The local `window`
    // hides the member, hence `this->` below.
    std::sscanf(ready.c_str(), "ready %lu %d %d %d %d", &window, &x, &y, &width, &height);
    this->window = window;
  }
  ~Painted() { stop(); }

  void stop() {
    // Makes a second call, such as the destructor's after an explicit stop, do nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(fd_);
    pid_ = 0;
  }
  int32_t pid() const { return pid_; }

  // Waits (bounded) until a logged event satisfies `match`; answers it, or null.
  json wait_event(const std::function<bool(const json&)>& match) {
    json found;
    wait_line([&](const std::string& line) {
      if (line.empty() || line[0] != '{') return false;
      json event = json::parse(line);
      // Recorded before matching, so events passed over can still be examined in `seen`.
      seen.push_back(event);
      if (!match(event)) return false;
      found = event;
      return true;
    });
    return found;
  }

  unsigned long window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<json> seen;

 private:
  bool wait_line(const std::function<bool(const std::string&)>& take) {
    // Fixed once, so a stream of unwanted lines cannot extend the wait.
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
      // One read may bring several lines: those after the accepted one, and any unfinished tail,
      // stay buffered for the next call.
      for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (take(line)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      // Zero means the client closed its output, which ends the wait early.
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = 0;
  int fd_ = -1;
  std::string buffer_;
};


}  // namespace fw::test_client
