/*
 * Watches memory pressure on its own thread and calls a handler when the level changes. Starting
 * it registers a kernel trigger; the thread then wakes on that trigger or on a timeout and
 * compares the level with the last one. A quit step stops it through an eventfd and waits for it
 * to end.
 */
#include "lib/memory_pressure_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "diagnostics/native_log.h"
#include "lib/quit_sequence.h"
#include "shell/memory_pressure.h"

namespace fw {
namespace {

// A stall of 150 ms within any 2 s window wakes the watcher; it then reads the figures.
constexpr std::string_view kTrigger = "some 150000 2000000";
// The trigger fires on stalls only; this timeout lets the watcher also notice that pressure has
// eased.
constexpr int kPollMs = 2000;

std::uint32_t current_flags() {
  const auto level = shell::read_memory_pressure_level();
  return level == "critical" ? 4u : level == "warn" ? 2u : 1u;
}

}  // namespace

void report_memory_pressure(std::uint32_t flags, const std::function<void(std::string_view level)>& emit) {
  const auto level = shell::memory_pressure_level(flags);
  // Only critical is logged as a warning; the warn level itself goes out as info.
  write_log_line("native", level == "critical" ? "warn" : "info", std::nullopt,
                 std::string("System memory pressure: ") + std::string(level));
  emit(level);
}

bool start_memory_pressure_watch(PressureHandler handler) {
  const int fd = ::open(std::string(shell::kPsiMemoryPath).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // The kernel replaces the last byte written with a NUL: the terminator has to be part of the write.
  const std::string trigger(kTrigger);
  if (::write(fd, trigger.c_str(), trigger.size() + 1) < 0) {
    ::close(fd);
    return false;
  }
  const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) {
    ::close(fd);
    return false;
  }
  auto thread = std::make_shared<std::thread>([fd, stop, handler = std::move(handler)] {
    // The level at the start is the baseline, so the handler is not called for it.
    std::uint32_t last = current_flags();
    for (;;) {
      pollfd p[2] = {{fd, POLLPRI, 0}, {stop, POLLIN, 0}};
      const int ready = ::poll(p, 2, kPollMs);
      if (ready < 0 && errno == EINTR) continue;
      // Checked before the level is read, so a stop request ends the loop without another handler
      // call.
      if (ready < 0 || p[1].revents != 0 || (p[0].revents & (POLLERR | POLLNVAL))) break;
      const std::uint32_t flags = current_flags();
      if (flags != last) {
        last = flags;
        handler(flags);
      }
    }
    ::close(fd);
  });
  // Wake, join, then close: the eventfd must stay open while the thread polls it. The shared
  // pointer keeps this lambda copyable, which a std::thread member would not.
  add_quit_step("the memory-pressure watcher", [thread, stop] {
    const std::uint64_t one = 1;
    (void)!::write(stop, &one, sizeof one);
    thread->join();
    ::close(stop);
  });
  return true;
}

}  // namespace fw
