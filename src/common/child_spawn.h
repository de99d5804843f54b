// How the core starts other programs. Every child starts clean: each signal at its default
// disposition and none blocked (this process ignores SIGPIPE; a child must not inherit that),
// standard input from /dev/null unless the caller gives another, and no descriptor beyond 0–2.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace fw {

// One start of a program through posix_spawn. Fill it in, then spawn(); any thread.
class ChildSpawn {
 public:
  // `argv` holds the program (argv[0]) and its arguments. With `search_path` the program is looked
  // up on PATH when it names no folder.
  explicit ChildSpawn(std::vector<std::string> argv, bool search_path = false);

  // Standard input: /dev/null (the default), this process's own, or `fd`.
  ChildSpawn& inherit_stdin();
  ChildSpawn& stdin_from(int fd);
  // Standard output (1) or error (2) becomes `fd`; unset ones are inherited.
  ChildSpawn& output_to(int target, int fd);
  // The child leads a process group of its own (so a time-out can end the group).
  ChildSpawn& own_process_group();
  // The environment, "NAME=value" each; without one the child gets this process's.
  ChildSpawn& environment(std::vector<std::string> env);

  // The child's pid, or the errno value when it could not be started (ENOENT, EACCES, …).
  std::expected<pid_t, int> spawn() const;

 private:
  std::vector<std::string> argv_;
  bool search_path_ = false;
  enum class Stdin { DevNull, Inherit, Fd } stdin_ = Stdin::DevNull;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1, stderr_fd_ = -1;
  bool own_group_ = false;
  bool has_env_ = false;
  std::vector<std::string> env_;
};

// For starts that fork themselves (GLib's child setup, re-executing this program): sets every signal
// to its default disposition and empties the signal mask. Async-signal-safe.
void reset_signals_for_exec();

// Marks every descriptor above 2 close-on-exec. Async-signal-safe.
void close_descriptors_on_exec();

}  // namespace fw
