// Reads whole files with plain system calls (no stream exceptions), bounded: only regular files
// (symbolic links followed) are read, never more than a cap that each reader fixes for its kind of
// file, measured on the opened descriptor. A FIFO, device, socket or folder is refused before any
// byte is read, and opening one never blocks. Any thread; blocking.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

namespace fw {

// A system error as "<strerror> (os error <n>)", for example "No such file or directory (os error 2)".
std::string os_error_text(int code);

// A read-only descriptor of a regular file, closed with this owner.
class RegularFile {
 public:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  RegularFile& operator=(RegularFile&&) = delete;
  ~RegularFile();
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }  // bytes, from fstat of the opened file
  // The descriptor, now the caller's to close.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
  std::uint64_t size_;
};

// Why a bounded open or read failed: `code` is the errno value of a failed call, or 0 for a refusal;
// `text` is the cause as a message ends with it.
struct ReadFailure {
  enum class Refusal { None, NotRegular, TooLarge };
  int code = 0;
  std::string text;
  Refusal refusal = Refusal::None;
};

// Opens `path` for reading without blocking on a FIFO. Refusals: "<path> is not a regular file",
// "<path> is larger than <max_bytes> bytes"; a failed call gives `os_error_text`.
std::expected<RegularFile, ReadFailure> open_regular_file(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// The whole content of the regular file at `path`, at most `max_bytes` (also when it grows while
// being read); the cause as `open_regular_file` words it.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes);
std::expected<std::string, ReadFailure> read_whole_file_checked(const std::filesystem::path& path,
                                                                std::uint64_t max_bytes);

}  // namespace fw
