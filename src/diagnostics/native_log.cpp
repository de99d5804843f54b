/*
 * Sends every log line to two places, the in-memory ring and a private text file, and marks the
 * watched editors when the core reports an error or panic. write_log_line drives this: it reads
 * the clock once, stores the ring entry, builds the text, appends it to the file and sets the mark
 * last. The file path is worked out anew for each line, so a changed environment takes effect at
 * the next one. The published path is a separate value under its own mutex, and writing does not
 * consult it.
 */
#include "diagnostics/native_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "common/paths.h"
#include "common/time.h"
#include "diagnostics/recent_log.h"
#include "diagnostics/watchdog_state.h"

namespace fw {
namespace {

struct PublishedPath {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
};

// NATIVE_LOG_PATH: the path start-up published for the crash-report builder.
PublishedPath& published() {
  static PublishedPath* NATIVE_LOG_PATH = new PublishedPath();  // never destroyed: read during exit
  return *NATIVE_LOG_PATH;
}

// A short write continues with the rest, and an interrupted one is tried again. Any other failure
// drops what is left without a word, since logging must not fail towards its caller.
void write_fully(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// The log is private to the user: its folder 0700, the file 0600, also when an older run made them
// wider. Checked once per log path (the environment may move it).
struct PrivateLog {
  std::mutex mutex;
  std::filesystem::path made_private;  // guarded by mutex
};

PrivateLog& private_log() {
  static PrivateLog* state = new PrivateLog();  // never destroyed: written during exit
  return *state;
}

void append_to_file(const std::string& line) {
  std::filesystem::path path = native_log_path();
  std::error_code ignored;
  if (path.has_parent_path()) {
    // The outer folders get default modes, but the log's own folder is made by a separate mkdir,
    // so that it is 0700 from the start. Errors are ignored here because the open below fails if
    // the folder is missing.
    std::filesystem::create_directories(path.parent_path().parent_path(), ignored);
    ::mkdir(path.parent_path().c_str(), 0700);
  }
  // O_APPEND places each write at the current end of the file, so threads with their own
  // descriptors do not overwrite one another.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  {
    PrivateLog& state = private_log();
    std::lock_guard lock(state.mutex);
    // The mode given to open applies only to a new file, so an existing one needs the chmod. Only
    // the last path is remembered: going from one path to another and back repeats the step.
    if (state.made_private != path) {
      if (path.has_parent_path()) ::chmod(path.parent_path().c_str(), 0700);
      ::fchmod(fd, 0600);
      state.made_private = path;
    }
  }
  // Outside the lock, so a slow disk does not hold up other threads at the mutex.
  write_fully(fd, line);
  ::close(fd);
}

}  // namespace

std::filesystem::path native_log_path() {
  constexpr const char* kRelative = "Framewell/framewell-native.log";
  if (auto base = paths::state_dir()) return *base / kRelative;
  if (auto base = paths::cache_dir()) return *base / kRelative;
  return paths::temp_dir() / kRelative;
}

std::optional<std::filesystem::path> published_native_log_path() {
  auto& value = published();
  std::lock_guard lock(value.mutex);
  return value.path;
}

void publish_native_log_path(std::filesystem::path path) {
  auto& value = published();
  std::lock_guard lock(value.mutex);
  value.path = std::move(path);
}

std::string format_log_timestamp(std::int64_t time_ms) {
  if (auto text = time::format_rfc3339_utc(time_ms)) return *text;
  return std::to_string(time_ms);
}

void write_log_line(std::string_view source, std::string_view level,
                    std::optional<std::string_view> window_label, std::string_view message) {
  std::optional<std::string> fatal_mark;
  if (source == kCoreLogSource && (level == "error" || level == "panic")) {
    fatal_mark = std::string(source) + "-" + std::string(level);
  }
  std::uint64_t time_ms = time::now_unix_ms();

  // The ring first: it keeps the entry even when the file cannot be written.
  diagnostics::append_recent_log_entry(diagnostics::CrashLogEntry{
      .source = std::string(source),
      .level = std::string(level),
      .message = std::string(message),
      .window_label = window_label ? std::optional<std::string>(*window_label) : std::nullopt,
      .time_ms = time_ms,
  });

  // The line is complete before the file is opened, so it can go out in a single write.
  std::string line;
  line.reserve(message.size() + 64);
  line += '[';
  line += format_log_timestamp(static_cast<std::int64_t>(time_ms));
  line += "] [";
  line += source;
  line += "] [";
  line += level;
  line += ']';
  if (window_label) {
    line += " [";
    line += *window_label;
    line += ']';
  }
  line += ' ';
  line += message;
  line += '\n';
  append_to_file(line);

  // Last, so the line that caused the mark is already in the ring when the mark appears.
  if (fatal_mark) diagnostics::mark_watched_editors(*fatal_mark, time::now_unix_ms());
}

void write_native_log_line(std::string_view level, std::optional<std::string_view> window_label,
                           std::string_view message) {
  write_log_line("native", level, window_label, message);
}

}  // namespace fw
