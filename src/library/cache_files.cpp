/*
 * Writes bytes through plain system calls, either straight into a file or into a temporary sibling
 * that is then renamed over the target.
 */
#include "library/cache_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "common/file_read.h"

namespace fw::library {
namespace {

// Keeps temporary names apart between threads of one process; the process id does so between
// processes.
std::atomic<std::uint64_t> temp_counter{0};

}  // namespace

std::expected<void, std::string> write_whole_file(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the loop goes on with the rest.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  // Staying in the target's folder keeps the rename within one file system.
  const std::filesystem::path temp =
      target.parent_path() / fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(), temp_counter++);
  auto written = write_whole_file(temp, bytes);
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = std::unexpected(os_error_text(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace fw::library
