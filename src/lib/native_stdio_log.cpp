/*
 * Sends standard output and standard error through two tees that share one log file. The folder,
 * the old file's size and the open are dealt with in that order, and the descriptors are
 * redirected last, so a failure before that leaves them where they pointed. The tees are drained
 * at exit or before an abort, each with its own time limit.
 */
#include "lib/native_stdio_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "common/panic.h"
#include "diagnostics/native_log.h"
#include "lib/stdio_tee.h"

namespace fw {
namespace {

std::atomic<bool> prepared{false};

void drain_tees_at_exit() { finish_stdio_tees(std::chrono::milliseconds(500)); }
void drain_tees_before_abort() { finish_stdio_tees(std::chrono::milliseconds(200)); }

void warn_prepare_failed(const std::filesystem::path& path, std::string_view error) {
  write_log_line(kCoreLogSource, "warn", std::nullopt,
                 fmt::format("Failed to prepare native stdio log {}: {}", path.string(), error));
}

}  // namespace

void prepare_native_stdio_log() {
  // The flag is set before the work starts, so a first call that fails is not retried by a later
  // one.
  if (prepared.exchange(true)) return;

  // Standard streams become pipes below, which stdio would buffer fully; keep whole lines moving.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
  std::signal(SIGPIPE, SIG_IGN);

  const std::filesystem::path path = native_log_path();
  publish_native_log_path(path);

  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
      warn_prepare_failed(path, ec.message());
      return;
    }
  }

  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // 8388608 bytes are kept, 8388609 are not; a missing file sets ec and skips the removal. This
  // comes before the open, since a descriptor opened earlier would go on writing to the deleted
  // file.
  if (!ec && size > kNativeLogSizeLimit) std::filesystem::remove(path, ec);

  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    warn_prepare_failed(path, std::strerror(errno));
    return;
  }
  auto file = std::make_shared<TeeLogFile>(fd);

  std::atexit(drain_tees_at_exit);
  set_before_abort(drain_tees_before_abort);

  auto teed = tee_stdio_to_native_log(STDOUT_FILENO, "stdout", file);
  // Tried only after stdout succeeded, so `teed` holds the first error.
  if (teed) teed = tee_stdio_to_native_log(STDERR_FILENO, "stderr", file);
  if (!teed) {
    write_log_line(kCoreLogSource, "warn", std::nullopt,
                   fmt::format("Failed to tee native stdout/stderr: {}", teed.error()));
    return;
  }
  write_log_line(kCoreLogSource, "info", std::nullopt,
                 fmt::format("Native stdout/stderr log: {}", path.string()));
}

}  // namespace fw
