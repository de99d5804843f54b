#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace fw {
namespace {

std::atomic<unsigned long> temp_counter{0};

std::string errno_text(int err) { return std::strerror(err); }

// Owns an open descriptor; closes it once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  int close() {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::expected<void, std::string> write_all(int fd, std::string_view data,
                                           const std::filesystem::path& temp) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      return std::unexpected(fmt::format("write {}: {}", temp.string(), errno_text(err)));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::string> write_and_rename(const std::filesystem::path& target,
                                                  const std::filesystem::path& temp, int fd_raw,
                                                  std::string_view contents,
                                                  std::optional<mode_t> mode) {
  Fd fd(fd_raw);
  if (mode && ::fchmod(fd.get(), *mode) != 0) {
    return std::unexpected(fmt::format("chmod {}: {}", temp.string(), errno_text(errno)));
  }
  if (auto written = write_all(fd.get(), contents, temp); !written) return written;
  if (::fsync(fd.get()) != 0) {
    return std::unexpected(fmt::format("fsync {}: {}", temp.string(), errno_text(errno)));
  }
  if (fd.close() != 0) {
    return std::unexpected(fmt::format("close {}: {}", temp.string(), errno_text(errno)));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return std::unexpected(
        fmt::format("rename {} -> {}: {}", temp.string(), target.string(), errno_text(errno)));
  }
  return {};
}

}  // namespace

namespace detail {

int sync_folder(const std::filesystem::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  Fd dir_fd(dir);
  return ::fsync(dir_fd.get()) == 0 ? 0 : errno;
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view contents,
                                                   std::optional<mode_t> mode, FolderSync sync) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temp =
      folder / fmt::format(".{}.tmp-{}-{}", target.filename().string(), ::getpid(),
                           temp_counter.fetch_add(1));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return std::unexpected(fmt::format("create {}: {}", temp.string(), errno_text(errno)));

  if (auto done = write_and_rename(target, temp, fd, contents, mode); !done) {
    ::unlink(temp.c_str());
    return done;
  }
  // The rename is durable only once the folder's entry is on disk; the new file is in place either way.
  if (const int error = sync(folder); error != 0) {
    const std::string line = fmt::format("[atomic-file] warning: fsync {} after renaming {}: {}\n", folder.string(),
                                         target.string(), errno_text(error));
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }
  return {};
}

}  // namespace detail

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view contents,
                                                   std::optional<mode_t> mode) {
  return detail::write_file_atomic(target, contents, mode, detail::sync_folder);
}

}  // namespace fw
