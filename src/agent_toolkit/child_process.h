// Runs a program to its end with an empty standard input and captured outputs. Blocking; any thread.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace fw::agent_toolkit {

struct ChildOptions {
  std::optional<std::string> path_env;    // PATH for the child alone; the rest is inherited
  std::chrono::milliseconds timeout{0};   // 0: wait as long as it runs
};

struct ChildResult {
  bool exited_zero = false;  // exited normally with status 0
  bool timed_out = false;    // killed (with its process group) at the time-out
  int wait_status = 0;       // as waitpid reports it; see exit_status_text
  std::string out;           // raw bytes of standard output
  std::string err;           // raw bytes of standard error
};

// Error: the system's text when the program cannot be started.
std::expected<ChildResult, std::string> run_child(const std::string& program, const std::vector<std::string>& args,
                                                  const ChildOptions& options = {});

// "exit status: N" for a child that exited; "signal: N (SIGNAME)" for one a signal ended (the name
// when known), followed by " (core dumped)" when it wrote a core.
std::string exit_status_text(int wait_status);

// Bytes as UTF-8 with each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// `text` without white space at either end.
std::string trimmed(std::string_view text);

}  // namespace fw::agent_toolkit
