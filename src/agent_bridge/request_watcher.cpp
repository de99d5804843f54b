/*
 * Runs one thread that sleeps in poll() on a stop descriptor and an inotify descriptor, and turns
 * wake-ups into request checks and repairs of the instance folder. start() opens both descriptors
 * and adds the first watch before the thread exists, so setup errors reach the caller. From then
 * on the thread alone changes inotify_fd_, watch_, failures_ and retry_at_, without a lock; the
 * destructor touches the inotify descriptor only after joining. A lost watch is put back by
 * restore(), a failing descriptor by drop_event_source() and later make_event_source().
 */
#include "agent_bridge/request_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
constexpr auto kFirstPause = std::chrono::milliseconds(250);
constexpr auto kLongestPause = std::chrono::milliseconds(8000);
// IN_MOVED_TO reports a request renamed into place, IN_CLOSE_WRITE and IN_MODIFY one written in
// place; the two SELF bits report the loss of the folder itself.
constexpr std::uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::string_view kInstanceFileName = "instance.json";

void log_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::expected<std::unique_ptr<RequestWatcher>, std::string> RequestWatcher::start(BridgeHost& host,
                                                                                  std::filesystem::path folder,
                                                                                  Reregister reregister,
                                                                                  ReadEvents read_events) {
  auto fail = [](std::string cause) -> std::unexpected<std::string> {
    log_line(fmt::format("[agent-bridge] watch failed: {}", cause));
    return std::unexpected(std::move(cause));
  };
  const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return fail(std::strerror(errno));
  const int watch = ::inotify_add_watch(inotify_fd, folder.c_str(), kWatchMask | IN_ONLYDIR);
  if (watch < 0) {
    // close() may change errno, so it is saved first.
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
  watcher->reregister_ = std::move(reregister);
  watcher->read_events_ = read_events ? std::move(read_events)
                                      : ReadEvents([](int fd, void* buffer, std::size_t size) {
                                          return ::read(fd, buffer, size);
                                        });
  log_line(fmt::format("[agent-bridge] instance {} watching {}", agent_instance_id(),
                       (folder / kRequestFileName).string()));
  // Started last, once the fields that run() reads are set. The raw pointer stays valid because
  // the destructor joins the thread before the object goes.
  watcher->thread_ = std::thread([w = watcher.get(), &host, folder = std::move(folder)] {
    // An exception leaving the thread function would terminate the process; here it ends only the
    // watcher.
    try {
      w->run(host, folder);
    } catch (const std::exception& e) {
      log_line(fmt::format("[agent-bridge] watcher ended: {}", e.what()));
    }
  });
  return watcher;
}

RequestWatcher::~RequestWatcher() {
  // The count is not read back, so the descriptor stays readable and poll() returns even if the
  // thread was not waiting yet.
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::close(stop_fd_);
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
}

int RequestWatcher::add_watch(const std::filesystem::path& folder) const {
  if (inotify_fd_ < 0) return -1;
  return ::inotify_add_watch(inotify_fd_, folder.c_str(), kWatchMask | IN_ONLYDIR);
}

bool RequestWatcher::restore(const std::filesystem::path& folder) {
  const bool folder_was_gone = !path_exists(folder);
  if (auto made = create_private_dirs(folder); !made) return false;
  if (reregister_) {
    if (auto written = reregister_(); !written) {
      log_line(fmt::format("[agent-bridge] failed to register app instance: {}", written.error()));
      return false;
    }
  }
  if (folder_was_gone) log_line(fmt::format("[agent-bridge] instance folder made again: {}", folder.string()));
  // Watching comes last; an early return after a lost folder leaves watch_ at -1, which makes the
  // next periodic check try again. For a folder still watched, inotify returns the same watch
  // number.
  watch_ = add_watch(folder);
  return watch_ >= 0;
}

void RequestWatcher::drop_event_source() {
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  inotify_fd_ = -1;
  watch_ = -1;
  // Pauses run 250, 500, 1000, 2000, 4000 and then 8000 ms from the sixth failure in a row. The
  // shift stops at 8 so that a long run of failures cannot overflow the int.
  const auto pause = std::min<Clock::duration>(kFirstPause * (1 << std::min(failures_, 8)), kLongestPause);
  ++failures_;
  retry_at_ = Clock::now() + pause;
}

void RequestWatcher::make_event_source(const std::filesystem::path& folder) {
  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd_ < 0) {
    log_line(fmt::format("[agent-bridge] event error: {}", std::strerror(errno)));
    drop_event_source();
    return;
  }
  // If this fails, watch_ is -1 and the next periodic check goes through restore().
  watch_ = add_watch(folder);
}

void RequestWatcher::run(BridgeHost& host, std::filesystem::path folder) {
  RequestChecker checker(host, folder / kRequestFileName);
  const auto instance_file = folder / kInstanceFileName;
  // The deadline survives events for other files, so a busy folder cannot starve the check.
  auto deadline = Clock::now() + kCheckInterval;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    if (inotify_fd_ < 0 && Clock::now() >= retry_at_) make_event_source(folder);
    // Rounded up: 0.4 ms left becomes 1, where 0 would make poll() return at once and the loop
    // spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, inotify_fd_ >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(left, 0)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      log_line(fmt::format("[agent-bridge] event error: {}", std::strerror(errno)));
      deadline = Clock::now() + kCheckInterval;
      continue;
    }
    if (fds[0].revents != 0) return;
    bool counted = false;
    bool folder_gone = false;
    bool instance_file_gone = false;
    if (ready == 0) {
      counted = true;  // the periodic check
      if (watch_ < 0) folder_gone = true;
      // A registration deleted alone is written again here, not at its event: a recursive delete of
      // the folder still under way would otherwise find the folder refilled.
      if (reregister_ && !path_exists(instance_file)) instance_file_gone = true;
    } else if (inotify_fd_ >= 0 && fds[1].revents != 0) {
      ssize_t n = -1;
      int error = EIO;
      if (!(fds[1].revents & (POLLERR | POLLNVAL))) {
        n = read_events_(inotify_fd_, buffer, sizeof buffer);
        error = errno;
      }
      if (n < 0 && error != EAGAIN && error != EINTR) {
        log_line(fmt::format("[agent-bridge] event error: {}", std::strerror(error)));
        drop_event_source();  // re-created after a pause; the periodic check goes on meanwhile
        continue;
      }
      // Only a read that delivers events ends the run of failures; making a new descriptor does
      // not.
      if (n > 0) failures_ = 0;
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) counted = true;  // events were lost
        // Only the current watch counts: the one removed below reports IN_IGNORED later.
        if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) && event->wd == watch_) folder_gone = true;
        if (event->len > 0 && std::string_view(event->name) == kRequestFileName) counted = true;
        // The name is padded and len counts the padding: for request.json 16 bytes of header and
        // 16 of name, so the next event starts 32 bytes on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (folder_gone || instance_file_gone) {
      // A folder moved away keeps its watch, so without this, requests written at its new place
      // would still trigger checks.
      if (folder_gone && watch_ >= 0 && inotify_fd_ >= 0) ::inotify_rm_watch(inotify_fd_, watch_);
      if (folder_gone) watch_ = -1;
      if (inotify_fd_ >= 0) (void)restore(folder);  // retried at the next periodic check when it fails
    }
    if (counted || Clock::now() >= deadline) {
      checker.check();
      // Counted from the end of the check, so a slow one is not followed at once by a periodic
      // one.
      deadline = Clock::now() + kCheckInterval;
    }
  }
}

}  // namespace fw::agent_bridge
