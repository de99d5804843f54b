/*
 * Copies one regular file onto a descriptor the caller owns: content first, then permission bits,
 * then user attributes. copy_file_onto opens the source by path and passes its descriptor to
 * copy_open_file_onto, which runs those steps. A content or mode error ends the copy and is
 * returned as text, with the bytes already written left in the destination; attribute errors are
 * dropped. Progress lives in the descriptors' own file positions, which both copy loops advance.
 */
#include "common/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "common/file_read.h"
#include "common/os_error.h"

namespace fw {
namespace {

std::unexpected<std::string> failure(int error) { return std::unexpected(os_error_text(error)); }

// Copies through a buffer of our own: for the cases copy_file_range refuses.
std::expected<void, std::string> copy_by_reading(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    if (got == 0) return {};
    // write may take fewer bytes than offered: if it takes 40000 of 65536, the next round offers
    // the remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return failure(errno);
      }
      done += put;
    }
  }
}

std::expected<void, std::string> copy_content(int from, int to) {
  bool copied_any = false;
  for (;;) {
    // Null offsets make the call use and advance both descriptors' positions, so each round
    // continues where the last one ended.
    const ssize_t put = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (put > 0) {
      copied_any = true;
      continue;
    }
    if (put == 0) {
      // Files of /proc and the like report size 0 to copy_file_range: read them instead.
      if (!copied_any) return copy_by_reading(from, to);
      return {};
    }
    if (errno == EINTR) continue;
    // Falling back is possible only while nothing has been copied; later the same codes are
    // returned as errors.
    if (!copied_any && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                        errno == EBADF || errno == EPERM)) {
      return copy_by_reading(from, to);
    }
    return failure(errno);
  }
}

std::vector<std::string> user_attribute_names(int fd) {
  std::vector<std::string> names;
  // The first call only measures the list, the second fills it. If either fails, the list is empty
  // and the copy goes on without attributes.
  ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size <= 0) return names;
  std::string list(static_cast<std::size_t>(size), '\0');
  size = ::flistxattr(fd, list.data(), list.size());
  if (size <= 0) return names;
  list.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\0', at);
    std::string_view name(list.data() + at, (end == std::string::npos ? list.size() : end) - at);
    if (name.starts_with("user.")) names.emplace_back(name);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return names;
}

void copy_user_attributes(int from, int to) {
  for (const auto& name : user_attribute_names(from)) {
    const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (size < 0) continue;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    value.resize(static_cast<std::size_t>(got));
    // A destination that refuses the attribute keeps the copy without it.
    (void)::fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
  }
}

}  // namespace

std::expected<void, std::string> copy_file_onto(const std::filesystem::path& source, int destination_fd) {
  auto opened = open_regular_file(source);
  if (!opened) return std::unexpected(std::move(opened.error().text));
  return copy_open_file_onto(opened->fd(), destination_fd);
}

std::expected<void, std::string> copy_open_file_onto(int source_fd, int destination_fd) {
  struct stat status {};
  if (::fstat(source_fd, &status) != 0) return failure(errno);
  if (!S_ISREG(status.st_mode)) return failure(EINVAL);
  // The caller may already have read from this descriptor; without the rewind the copy would begin
  // at its current position.
  if (::lseek(source_fd, 0, SEEK_SET) < 0) return failure(errno);
  if (auto copied = copy_content(source_fd, destination_fd); !copied) return copied;
  // Done after the content, since writing can clear the set-user-ID and set-group-ID bits that the
  // mask 07777 keeps.
  if (::fchmod(destination_fd, status.st_mode & 07777) != 0) return failure(errno);
  copy_user_attributes(source_fd, destination_fd);
  return {};
}

}  // namespace fw
