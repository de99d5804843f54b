#include "lib/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "lib/held_mouse_buttons.h"
#include "lib/system_process_stand_in.h"

namespace fw {

extern "C" void on_termination_signal(int) {
  const int fd = TERMINATION_SIGNAL_FD.load();
  if (fd < 0) return;
  const int saved = errno;
  const char byte = 'x';
  (void)!::write(fd, &byte, 1);
  errno = saved;
}

std::string termination_line(int released) {
  return fmt::format("🛑 termination signal: released {} held button(s), resumed suspended daemons, quitting",
                     released);
}

int run_exit_cleanup() {
  const int released = release_held_mouse_buttons();
  resume_suspended_system_processes();
  return released;
}

void run_termination_signal_watcher(int read_end, const std::function<void()>& exit_app) {
  char byte = 0;
  for (;;) {
    const ssize_t got = ::read(read_end, &byte, 1);
    if (got == 1) break;
    if (got < 0 && errno == EINTR) continue;
    return;
  }
  const int released = run_exit_cleanup();
  std::fputs((termination_line(released) + "\n").c_str(), stdout);
  std::fflush(stdout);
  exit_app();
}

bool install_termination_signal_watcher(std::function<void()> exit_app) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  TERMINATION_SIGNAL_FD.exchange(fds[1]);
  std::thread([read_end = fds[0], exit_app = std::move(exit_app)] {
    run_termination_signal_watcher(read_end, exit_app);
  }).detach();
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return true;
}

}  // namespace fw
