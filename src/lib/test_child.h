// Test helper (tests only): runs a body in a forked child whose stdout and stderr are pipes read by
// the parent, so start-up code that takes over the process's descriptors can be tested in isolation.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace fw::testing {

struct ChildResult {
  int status = 0;
  std::string out;
  std::string err;
  bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// A running child. `release()` unblocks a child waiting in `wait_for_release()`.
class Child {
 public:
  // `body` runs in the child; its answer becomes the child's exit status (through std::exit, so
  // exit handlers run). `close_out` closes the parent's read end of stdout at once (a vanished reader).
  explicit Child(std::function<int(const Child&)> body, bool close_out = false) {
    int out[2], err[2], control[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(control) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      for (int fd : {out[0], out[1], err[0], err[1], control[1]}) ::close(fd);
      control_ = control[0];
      std::exit(body(*this));
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(control[0]);
    out_ = out[0];
    err_ = err[0];
    control_ = control[1];
    if (close_out) {
      ::close(out_);
      out_ = -1;
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // In the child: blocks until the parent calls release() (or goes away).
  void wait_for_release() const {
    char byte;
    while (::read(control_, &byte, 1) < 0 && errno == EINTR) {
    }
  }

  void release() {
    if (control_ >= 0) ::close(control_);
    control_ = -1;
  }

  // Releases the child, reads its streams to the end and reaps it.
  ChildResult finish() {
    release();
    ChildResult result;
    std::thread err_reader([&] { result.err = drain(err_); });
    if (out_ >= 0) result.out = drain(out_);
    err_reader.join();
    ::waitpid(pid_, &result.status, 0);
    return result;
  }

 private:
  static std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1, control_ = -1;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `condition` every 10 ms until it holds or `timeout` passes; answers whether it held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A fresh folder under /tmp that is removed with the object; points HOME and XDG_STATE_HOME into it.
class TempHome {
 public:
  TempHome() {
    char pattern[] = "/tmp/fw-lib-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root_ = pattern;
    std::filesystem::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  ~TempHome() { std::filesystem::remove_all(root_); }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path log_path() const { return root_ / "state/Framewell/framewell-native.log"; }

 private:
  std::filesystem::path root_;
};

}  // namespace fw::testing
