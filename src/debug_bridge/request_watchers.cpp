/*
 * Runs one thread per started watcher, which sleeps on inotify events of the bridge folder and
 * passes changes of one request file to the host. start_request_watcher finds the kind by its tag,
 * opens the descriptors, and gives the thread one of three loops, which differ in when they read
 * and what they treat as new. Each loop turns on FolderEvents::wait, whose Wake says whether to
 * stop, whether the idle time passed, and whether the file was named. Destroying the
 * RunningWatcher signals an eventfd that wakes the wait, then joins the thread before closing that
 * descriptor.
 */
#include "debug_bridge/request_watchers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/file_read.h"
#include "common/record_reader.h"

namespace fw::debug_bridge {
namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { Throttled, Bench, Sync };
struct WatcherKind {
  std::string_view tag;
  Kind kind;
  std::string_view event;
};
constexpr WatcherKind kWatchers[] = {
    {"editor-state-watcher", Kind::Throttled, "editor-state-loaded"},
    {"perf-capture-watcher", Kind::Throttled, "perf-capture-request"},
    {"bench-watcher", Kind::Bench, kBenchRequestEvent},
    {"sync-calibration-watcher", Kind::Sync, "sync-calibration-request"},
};

// The mask covers a file written in place as well as one moved into or out of the folder, as when
// a writer renames a finished temporary file.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;

// What one wait for the folder's events brought.
struct Wake {
  bool stop = false;       // the watcher is being ended
  bool timed_out = false;  // the time-out passed without an event
  bool concerns = false;   // an event named the request file
  std::vector<std::string> errors;
};

// The folder's inotify descriptor with the name of the one entry that matters. Owned by the
// watcher's thread.
class FolderEvents {
 public:
  // Takes over inotify_fd and closes it at the end; wake_fd is only borrowed and belongs to the
  // RunningWatcher.
  FolderEvents(int inotify_fd, int wake_fd, std::string name)
      : inotify_fd_(inotify_fd), wake_fd_(wake_fd), name_(std::move(name)) {}
  ~FolderEvents() { ::close(inotify_fd_); }
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  // Waits at most `timeout` (without one: until an event or the end).
  Wake wait(std::optional<std::chrono::milliseconds> timeout) {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // A deadline already past gives a negative time, which poll would take as no time-out at all,
    // so it is raised to 0.
    const int ms = timeout ? static_cast<int>(std::max<std::int64_t>(timeout->count(), 0)) : -1;
    Wake wake;
    const int ready = ::poll(fds, 2, ms);
    if (ready < 0) {
      if (errno != EINTR) wake.errors.push_back(os_error_text(errno));
      return wake;
    }
    // The stop comes before any pending events, so a busy folder cannot delay the end.
    if (fds[1].revents != 0) {
      wake.stop = true;
      return wake;
    }
    if (ready == 0) {
      wake.timed_out = true;
      return wake;
    }
    read_events(wake);
    return wake;
  }

 private:
  void read_events(Wake& wake) {
    alignas(inotify_event) char buffer[16384];
    const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN) wake.errors.push_back(os_error_text(errno));
      return;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // len counts the name with its zero padding: a 12-character name has len 16, so with the
      // 16-byte header the next record starts 32 bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: the request file may be among them.
        wake.errors.push_back("event queue overflowed");
        wake.concerns = true;
      } else if (event->mask & IN_IGNORED) {
        wake.errors.push_back("the watched folder is gone");
      } else if (event->len > 0 && name_ == event->name) {
        // Names are padded with zero bytes, so the comparison is with a C string, not with len
        // characters; len 0 marks an event on the folder itself.
        wake.concerns = true;
      }
    }
  }

  int inotify_fd_;
  int wake_fd_;
  std::string name_;
};

struct WatcherContext {
  BridgeHost& host;
  WatcherKind kind;
  std::filesystem::path file;
  std::uint32_t pid;
};

// The request file's text; none when it is missing or its "read failed" line was printed.
std::optional<std::string> read_text(const WatcherContext& c) {
  auto read = read_request_text(c.file);
  if (!read) {
    c.host.print_line(fmt::format("[{}] read failed: {}", c.kind.tag, read.error()));
    return std::nullopt;
  }
  return std::move(*read);
}

// The parsed document; none when its "JSON parse failed" line was printed.
std::optional<json::Value> parse_document(const WatcherContext& c, std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) {
    c.host.print_line(fmt::format("[{}] JSON parse failed: {}", c.kind.tag, parsed.error()));
    return std::nullopt;
  }
  return std::move(*parsed);
}

// Editor state and performance capture. An event within kReadSpacing of the last accepted one is
// not read then; the file is read once more when the spacing has passed, so a document written
// just after an accepted read still arrives. That late read emits only a text it has not seen.
void run_throttled(const WatcherContext& c, FolderEvents& events) {
  // Starting a second back lets the first event be read at once, as long as kReadSpacing is no
  // longer than that.
  Clock::time_point last_accepted = Clock::now() - std::chrono::seconds(1);
  bool skipped = false;
  std::optional<std::string> last_text;
  auto check = [&](bool late) {
    last_accepted = Clock::now();
    skipped = false;
    std::optional<std::string> text = read_text(c);
    const bool seen = late && text && text == last_text;
    // A missing file clears the remembered text, so the same text written again counts as new to a
    // late read.
    last_text = text;
    if (!text || seen) return;
    if (auto document = parse_document(c, *text)) c.host.emit_all(c.kind.event, *document);
  };
  for (;;) {
    std::optional<std::chrono::milliseconds> timeout;
    if (skipped) {
      // Rounded up, because a wait cut to whole milliseconds could end just before the spacing
      // does: 12.4 ms left waits 13.
      timeout = std::chrono::ceil<std::chrono::milliseconds>(last_accepted + kReadSpacing - Clock::now());
    }
    Wake wake = events.wait(timeout);
    if (wake.stop) return;
    for (const auto& error : wake.errors) c.host.print_line(fmt::format("[{}] event error: {}", c.kind.tag, error));
    if (wake.concerns) {
      if (Clock::now() - last_accepted < kReadSpacing) {
        skipped = true;
      } else {
        check(false);
      }
    } else if (skipped && Clock::now() - last_accepted >= kReadSpacing) {
      // Reached on the time-out, or on an event for another entry that arrives after the spacing;
      // before that, the remaining time is worked out again.
      check(true);
    }
  }
}

// `state` is taken before the thread starts, so that a request written right after the start is new.
void run_bench(const WatcherContext& c, FolderEvents& events, BenchState state) {
  const BenchContext context{c.file, c.pid};
  for (;;) {
    // The idle time counts from the latest wake, so steady events for other files put the poll
    // off.
    Wake wake = events.wait(kBenchIdleCheck);
    if (wake.stop) return;
    for (const auto& error : wake.errors) c.host.print_line(fmt::format("[{}] event error: {}", c.kind.tag, error));
    if (wake.timed_out) {
      handle_bench_request(c.host, context, state, "poll", Clock::now());
    } else if (wake.concerns) {
      handle_bench_request(c.host, context, state, "notify", Clock::now());
    }
  }
}

void run_sync(const WatcherContext& c, FolderEvents& events) {
  // Empty at first, so a valid request already in the folder when the watcher starts is emitted by
  // the first check.
  std::optional<std::string> last_emitted;
  for (;;) {
    Wake wake = events.wait(kSyncIdleCheck);
    if (wake.stop) return;
    for (const auto& error : wake.errors) c.host.print_line(fmt::format("[{}] event error: {}", c.kind.tag, error));
    if (!wake.timed_out && !wake.concerns) continue;
    const auto text = read_text(c);
    if (!text) continue;
    const auto document = parse_document(c, *text);
    if (!document) continue;
    // Comparing the rewritten document instead of the file's text means that a change of white
    // space alone is not emitted again.
    std::string canonical = canonical_text(*document);
    if (canonical == last_emitted) continue;
    c.host.emit_all(c.kind.event, *document);
    // Set only after an emission, so a missing or broken file in between does not make the same
    // request new again.
    last_emitted = std::move(canonical);
  }
}

}  // namespace

std::string canonical_text(const json::Value& document) { return json::write(document); }

RunningWatcher::RunningWatcher(int wake_fd, std::thread thread) : wake_fd_(wake_fd), thread_(std::move(thread)) {}

RunningWatcher::~RunningWatcher() {
  // An eventfd takes 8-byte writes. The thread never reads the counter, so it stays readable and
  // the stop is found even when the thread was busy at this moment.
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  // The join comes before the close because the thread may still be polling the descriptor.
  if (thread_.joinable()) thread_.join();
  ::close(wake_fd_);
}

std::unique_ptr<RunningWatcher> start_request_watcher(BridgeHost& host, std::string_view tag,
                                                      const std::filesystem::path& folder,
                                                      const std::filesystem::path& file, std::uint32_t pid) {
  const WatcherKind* kind = nullptr;
  for (const auto& k : kWatchers) {
    if (k.tag == tag) kind = &k;
  }
  if (!kind) return nullptr;
  const int inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify_fd < 0) {
    host.print_line(fmt::format("[{}] watch failed: {}", tag, os_error_text(errno)));
    return nullptr;
  }
  // The folder is watched, not the file, so the file may be missing at the start or be replaced
  // later; IN_ONLYDIR refuses a path that is no directory.
  if (::inotify_add_watch(inotify_fd, folder.c_str(), kWatchMask | IN_ONLYDIR) < 0) {
    // Saved first, since building the message could change errno.
    const int cause = errno;
    host.print_line(fmt::format("[{}] watch failed: {}: {}", tag, json::debug_quoted(folder.string()), os_error_text(cause)));
    ::close(inotify_fd);
    return nullptr;
  }
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    host.print_line(fmt::format("[{}] watch failed: {}", tag, os_error_text(errno)));
    ::close(inotify_fd);
    return nullptr;
  }
  const std::string quoted = json::debug_quoted(file.string());
  if (kind->kind == Kind::Bench) {
    host.print_line(fmt::format("[{}] watching {} (app_pid={}, optional target_app_pid)", tag, quoted, pid));
  } else {
    host.print_line(fmt::format("[{}] watching {}", tag, quoted));
  }
  // From here the FolderEvents object owns inotify_fd and moves into the thread, so the descriptor
  // is closed when the loop has ended.
  auto events = std::make_unique<FolderEvents>(inotify_fd, wake_fd, file.filename().string());
  BenchState bench_state;
  if (kind->kind == Kind::Bench) bench_state = initial_bench_state(file, Clock::now());
  std::thread thread([context = WatcherContext{host, *kind, file, pid}, events = std::move(events),
                      bench_state = std::move(bench_state)]() mutable {
    switch (context.kind.kind) {
      case Kind::Throttled: return run_throttled(context, *events);
      case Kind::Bench: return run_bench(context, *events, std::move(bench_state));
      case Kind::Sync: return run_sync(context, *events);
    }
  });
  return std::make_unique<RunningWatcher>(wake_fd, std::move(thread));
}

}  // namespace fw::debug_bridge
