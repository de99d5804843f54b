#include "agent_bridge/request_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/request_check.h"

namespace fw::agent_bridge {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCheckInterval = std::chrono::milliseconds(250);
constexpr std::uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY;

void log_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::expected<std::unique_ptr<RequestWatcher>, std::string> RequestWatcher::start(BridgeHost& host,
                                                                                  std::filesystem::path folder) {
  auto fail = [](std::string cause) -> std::unexpected<std::string> {
    log_line(fmt::format("[agent-bridge] watch failed: {}", cause));
    return std::unexpected(std::move(cause));
  };
  const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return fail(std::strerror(errno));
  const int watch = ::inotify_add_watch(inotify_fd, folder.c_str(), kWatchMask | IN_ONLYDIR);
  if (watch < 0) {
    const int error = errno;
    ::close(inotify_fd);
    return fail(fmt::format("{}: {}", folder.string(), std::strerror(error)));
  }
  const int stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop_fd < 0) {
    const int error = errno;
    ::close(inotify_fd);
    return fail(std::strerror(error));
  }
  std::unique_ptr<RequestWatcher> watcher(new RequestWatcher(inotify_fd, watch, stop_fd));
  log_line(fmt::format("[agent-bridge] instance {} watching {}", agent_instance_id(),
                       (folder / kRequestFileName).string()));
  watcher->thread_ = std::thread([w = watcher.get(), &host, folder = std::move(folder)] {
    try {
      w->run(host, folder);
    } catch (const std::exception& e) {
      log_line(fmt::format("[agent-bridge] watcher ended: {}", e.what()));
    }
  });
  return watcher;
}

RequestWatcher::~RequestWatcher() {
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::close(stop_fd_);
  ::close(inotify_fd_);
}

void RequestWatcher::run(BridgeHost& host, std::filesystem::path folder) {
  RequestChecker checker(host, folder / kRequestFileName);
  // The deadline survives events for other files, so a busy folder cannot starve the check.
  auto deadline = Clock::now() + kCheckInterval;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(left, 0)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      log_line(fmt::format("[agent-bridge] event error: {}", std::strerror(errno)));
      deadline = Clock::now() + kCheckInterval;
      continue;
    }
    if (fds[1].revents != 0) return;
    bool counted = false;
    if (ready == 0) {
      counted = true;  // the periodic check
      if (watch_ < 0) watch_ = ::inotify_add_watch(inotify_fd_, folder.c_str(), kWatchMask | IN_ONLYDIR);
    } else if (fds[0].revents != 0) {
      const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        log_line(fmt::format("[agent-bridge] event error: {}", std::strerror(errno)));
        continue;
      }
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) counted = true;  // events were lost
        if (event->mask & IN_IGNORED) watch_ = -1;        // the folder went away
        if (event->len > 0 && std::string_view(event->name) == kRequestFileName) counted = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (counted) {
      checker.check();
      deadline = Clock::now() + kCheckInterval;
    } else if (Clock::now() >= deadline) {
      checker.check();
      deadline = Clock::now() + kCheckInterval;
    }
  }
}

}  // namespace fw::agent_bridge
