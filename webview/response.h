// Requests and responses of the shell's URI schemes, as plain values (no GTK types). Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webview {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// `text` without leading and trailing spaces and tabs (header values).
std::string_view trim_blanks(std::string_view text);

// The first value of header `name` (compared without case), or nothing.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

// An open file descriptor, closed by the destructor.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Bytes [offset, offset + length) of an open file, streamed to the page without being loaded whole.
struct FileSlice {
  std::shared_ptr<const FileHandle> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One request to a URI scheme of the shell.
struct SchemeRequest {
  std::string uri;     // the whole address as the page asked it
  std::string method;  // "GET", "POST", "OPTIONS", …
  Headers headers;
  std::string label;   // label of the window whose web view asked, "" when unknown
};

// One answer. The body is `file` when set, otherwise `body`. "Content-Type" comes from `mime`;
// a "Content-Length" header is added from the body unless `headers` already has one.
struct Response {
  int status = 200;
  std::string mime = "application/octet-stream";
  Headers headers;
  Bytes body;
  std::optional<FileSlice> file;
};

// Reads the slice into memory (tests and multipart answers). Nothing on a read error.
std::optional<Bytes> read_slice(const FileSlice& slice);

}  // namespace webview
