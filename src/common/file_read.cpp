#include "common/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace fw {

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

std::unexpected<ReadFailure> failed_call(int code) { return std::unexpected(ReadFailure{code, os_error_text(code)}); }

std::unexpected<ReadFailure> not_regular(const std::filesystem::path& path) {
  return std::unexpected(
      ReadFailure{0, fmt::format("{} is not a regular file", path.string()), ReadFailure::Refusal::NotRegular});
}

std::unexpected<ReadFailure> too_large(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return std::unexpected(ReadFailure{0, fmt::format("{} is larger than {} bytes", path.string(), max_bytes),
                                     ReadFailure::Refusal::TooLarge});
}

}  // namespace

std::expected<RegularFile, ReadFailure> open_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  const std::string& text = path.native();
  if (text.find('\0') != std::string::npos) return failed_call(EINVAL);
  // Measured before opening, so that no device is opened at all, and again on the descriptor, which
  // is what is read whatever the name points at by then.
  struct stat named {};
  if (::stat(text.c_str(), &named) != 0) return failed_call(errno);
  if (!S_ISREG(named.st_mode)) return not_regular(path);
  int fd;
  do {
    fd = ::open(text.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed_call(errno);
  RegularFile file(fd, 0);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return failed_call(errno);
  if (!S_ISREG(opened.st_mode)) return not_regular(path);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed_call(errno);
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size > max_bytes) return too_large(path, max_bytes);
  return RegularFile(file.release(), size);
}

std::expected<std::string, ReadFailure> read_whole_file_checked(const std::filesystem::path& path,
                                                                std::uint64_t max_bytes) {
  auto file = open_regular_file(path, max_bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  std::string bytes;
  // The size is a hint: files under /proc report 0, and a file may grow or shrink meanwhile.
  bytes.reserve(static_cast<std::size_t>(file->size()));
  char buffer[65536];
  for (;;) {
    const std::uint64_t room = max_bytes - bytes.size();
    // One byte beyond the cap tells a file that grew past it from one that ends there.
    const std::size_t want = room >= sizeof buffer ? sizeof buffer : static_cast<std::size_t>(room) + 1;
    const ssize_t n = ::read(file->fd(), buffer, want);
    if (n > 0) {
      if (static_cast<std::uint64_t>(n) > room) return too_large(path, max_bytes);
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return failed_call(errno);
    }
  }
  return bytes;
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto bytes = read_whole_file_checked(path, max_bytes);
  if (!bytes) return std::unexpected(std::move(bytes.error().text));
  return std::move(*bytes);
}

}  // namespace fw
