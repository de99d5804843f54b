/*
 * Helpers for header text, descriptor ownership and reading a file slice into memory.
 */
#include "webview/response.h"

#include <strings.h>
#include <unistd.h>

namespace webview {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  return std::nullopt;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Bytes> read_slice(const FileSlice& slice) {
  Bytes out(slice.length);
  std::uint64_t done = 0;
  while (done < slice.length) {
    // A read may return less than asked: for a length of 10 and a first read of 4, the next asks
    // for 6 at offset + 4.
    const ssize_t n = ::pread(slice.file->fd(), out.data() + done, slice.length - done,
                              static_cast<off_t>(slice.offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the slice did; partial bytes are not returned.
    if (n <= 0) return std::nullopt;
    done += static_cast<std::uint64_t>(n);
  }
  return out;
}

}  // namespace webview
