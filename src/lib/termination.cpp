/*
 * Splits termination between signal context and an ordinary thread. The handler touches only
 * atomics, a fixed path buffer and a pipe; the work that takes locks, allocates or prints is left
 * to the watcher thread at the other end of that pipe. The log path has to be set before the
 * handlers are installed, because the handler reads it without a lock. Installing and stopping
 * share one Watcher under its mutex.
 */
#include "lib/termination.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "lib/held_mouse_buttons.h"
#include "lib/system_process_stand_in.h"

namespace fw {
namespace {

// Never reset: a signal that arrives after the watcher was stopped still counts, so the next one
// takes the immediate exit.
std::atomic<int> signals_seen{0};
char log_path[PATH_MAX] = {};  // written before the handler is installed; read in signal context

struct Watcher {
  std::mutex mutex;
  std::thread thread;  // guarded by mutex
  int read_end = -1, write_end = -1;
};

Watcher& watcher() {
  static Watcher* value = new Watcher();  // never destroyed: signals may arrive during exit
  return *value;
}

// Signal-safe text building into a fixed buffer.
struct Line {
  char text[256];
  std::size_t size = 0;
  void add(const char* s) {
    while (*s && size < sizeof text) text[size++] = *s++;
  }
  void add_number(long long value, int width = 0) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating as unsigned keeps the smallest long long defined, since its magnitude does not fit
    // the signed type.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // Digits are collected lowest first and copied out backwards; the do-while gives 0 one digit,
    // and zeros fill up to `width`, so 7 with width 2 becomes "07".
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n < width) digits[n++] = '0';
    if (negative && size < sizeof text) text[size++] = '-';
    while (n > 0 && size < sizeof text) text[size++] = digits[--n];
  }
};

// "[<RFC 3339 UTC time>] [core] [warn] second termination signal <n>: exiting at once with status <s>\n",
// the time as the native log writes it (milliseconds only when not zero).
void log_second_signal(int signal) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long ms_total = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  long long days = ms_total / 86'400'000;
  long long ms_of_day = ms_total % 86'400'000;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  days += 719'468;
  // Years are counted from 1 March, which puts the leap day last. For 1970-01-01 the shifted day
  // is 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1, month 1 and year 369 +
  // 1600 + 1 = 1970.
  const long long era = days / 146'097;
  const long long doe = days - era * 146'097;
  const long long yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  Line line;
  line.add("[");
  line.add_number(year, 4);
  line.add("-");
  line.add_number(month, 2);
  line.add("-");
  line.add_number(day, 2);
  line.add("T");
  line.add_number(ms_of_day / 3'600'000, 2);
  line.add(":");
  line.add_number(ms_of_day / 60'000 % 60, 2);
  line.add(":");
  line.add_number(ms_of_day / 1000 % 60, 2);
  if (ms_of_day % 1000 != 0) {
    line.add(".");
    line.add_number(ms_of_day % 1000, 3);
  }
  line.add("+00:00] [core] [warn] second termination signal ");
  line.add_number(signal);
  line.add(": exiting at once with status ");
  line.add_number(128 + signal);
  line.add("\n");
  if (log_path[0] == '\0') return;
  const int fd = ::open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)!::write(fd, line.text, line.size);
  ::close(fd);
}

}  // namespace

extern "C" void on_termination_signal(int signal) {
  // The interrupted code may be about to read errno after a failed call, and the write below can
  // overwrite it.
  const int saved = errno;
  // fetch_add answers the count before this signal, so exactly one call sees 0 even when two
  // threads are interrupted at the same moment.
  if (signals_seen.fetch_add(1) > 0) {
    log_second_signal(signal);
    ::_exit(128 + signal);
  }
  const int fd = TERMINATION_SIGNAL_FD.load();
  if (fd >= 0) {
    const char byte = 'x';
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

void set_termination_log_path(const std::filesystem::path& path) {
  // The last byte of the zeroed buffer is never written, so the path stays terminated.
  std::strncpy(log_path, path.c_str(), sizeof log_path - 1);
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
    // An interrupted read is no end of the pipe; leaving here would let a later first signal go
    // unanswered.
    if (got < 0 && errno == EINTR) continue;
    return;
  }
  if (byte == 'q') return;
  const int released = run_exit_cleanup();
  std::fputs((termination_line(released) + "\n").c_str(), stdout);
  std::fflush(stdout);
  exit_app();
}

bool install_termination_signal_watcher(std::function<void()> exit_app) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  auto& w = watcher();
  {
    std::lock_guard lock(w.mutex);
    w.read_end = fds[0];
    w.write_end = fds[1];
    // The thread works on its own copy of the read end and never takes the mutex, because
    // stop_termination_signal_watcher holds it while joining.
    w.thread = std::thread([read_end = fds[0], exit_app = std::move(exit_app)] {
      run_termination_signal_watcher(read_end, exit_app);
    });
  }
  // Stored before the handlers go in; otherwise a signal in between would be counted but find -1
  // and wake nobody.
  TERMINATION_SIGNAL_FD.exchange(fds[1]);
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return true;
}

void stop_termination_signal_watcher() {
  auto& w = watcher();
  std::lock_guard lock(w.mutex);
  // Not joinable before an install and after a finished stop, which makes a repeated call
  // harmless.
  if (!w.thread.joinable()) return;
  TERMINATION_SIGNAL_FD.store(-1);
  const char stop = 'q';
  (void)!::write(w.write_end, &stop, 1);
  // The read end may be closed only after the join, as the thread may still be reading from it. If
  // a signal's byte came first, this also waits for the clean-up and `exit_app`, so `exit_app`
  // must not call this function itself.
  w.thread.join();
  // The write end stays open: a handler that loaded it just before it was cleared may still write.
  ::close(w.read_end);
  w.read_end = -1;
}

}  // namespace fw
