/*
 * Starts programs with posix_spawn from settings gathered by chained setters, and offers two
 * helpers for code that forks by itself. The setters only record values; spawn() turns them into
 * attributes and ordered file actions, then makes the call. The helpers work on the calling
 * process, so they belong between fork and exec.
 */
#include "common/child_spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace fw {
namespace {

// Builds the null-terminated array that exec-style calls take. The pointers borrow from `texts`,
// which must stay alive and unchanged while they are in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn's attributes and file actions, destroyed together.
struct SpawnObjects {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnObjects() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnObjects() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnObjects(const SpawnObjects&) = delete;
  SpawnObjects& operator=(const SpawnObjects&) = delete;
};

}  // namespace

ChildSpawn::ChildSpawn(std::vector<std::string> argv, bool search_path)
    : argv_(std::move(argv)), search_path_(search_path) {}

ChildSpawn& ChildSpawn::inherit_stdin() {
  stdin_ = Stdin::Inherit;
  return *this;
}

// Only the number is stored, so `fd` must stay open until spawn() has run.
ChildSpawn& ChildSpawn::stdin_from(int fd) {
  stdin_ = Stdin::Fd;
  stdin_fd_ = fd;
  return *this;
}

ChildSpawn& ChildSpawn::output_to(int target, int fd) {
  (target == 1 ? stdout_fd_ : stderr_fd_) = fd;
  return *this;
}

ChildSpawn& ChildSpawn::own_process_group() {
  own_group_ = true;
  return *this;
}

// An empty list still sets has_env_, so the child then gets an empty environment, not this
// process's.
ChildSpawn& ChildSpawn::environment(std::vector<std::string> env) {
  has_env_ = true;
  env_ = std::move(env);
  return *this;
}

std::expected<pid_t, int> ChildSpawn::spawn() const {
  if (argv_.empty()) return std::unexpected(EINVAL);
  SpawnObjects spawn;
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&spawn.attributes, &all);
  posix_spawnattr_setsigmask(&spawn.attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_group_) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means the child's own pid becomes its group id.
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
  }
  // Without its flag an attribute set above has no effect.
  posix_spawnattr_setflags(&spawn.attributes, flags);

  // In order: the three standard descriptors, then everything above them closed.
  if (stdin_ == Stdin::DevNull) posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdin_ == Stdin::Fd) posix_spawn_file_actions_adddup2(&spawn.actions, stdin_fd_, 0);
  if (stdout_fd_ >= 0) posix_spawn_file_actions_adddup2(&spawn.actions, stdout_fd_, 1);
  if (stderr_fd_ >= 0) posix_spawn_file_actions_adddup2(&spawn.actions, stderr_fd_, 2);
  // Must come last: the dup2 sources above are usually numbered over 2 and would be closed before
  // being copied.
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);

  // The call wants non-const char pointers and spawn() is const, so it works on copies.
  std::vector<std::string> argv = argv_;
  auto argv_pointers = pointers(argv);
  std::vector<std::string> env = env_;
  auto env_pointers = pointers(env);
  char* const* envp = has_env_ ? env_pointers.data() : environ;
  pid_t pid = 0;
  const int rc = search_path_
                     ? ::posix_spawnp(&pid, argv[0].c_str(), &spawn.actions, &spawn.attributes, argv_pointers.data(), envp)
                     : ::posix_spawn(&pid, argv[0].c_str(), &spawn.actions, &spawn.attributes, argv_pointers.data(), envp);
  // posix_spawn returns the error number itself; errno is not consulted.
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

void reset_signals_for_exec() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    // The kernel refuses to change the disposition of these two.
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    (void)::sigaction(signal, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void close_descriptors_on_exec() {
  // Marks descriptors instead of closing them, so they stay usable until exec. A failure of any
  // kind falls through to the loop.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: one descriptor at a time.
  const long limit = ::sysconf(_SC_OPEN_MAX);
  // sysconf gives -1 when it has no fixed limit; 1024 then bounds the loop.
  for (long fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
    const int fl = ::fcntl(static_cast<int>(fd), F_GETFD);
    // F_GETFD fails for a number that is not open, and that number is skipped.
    if (fl >= 0) (void)::fcntl(static_cast<int>(fd), F_SETFD, fl | FD_CLOEXEC);
  }
}

}  // namespace fw
