// The standard-stream tee: a process descriptor (1 or 2) is pointed at a pipe whose reader thread
// copies every byte both to where the descriptor pointed before and to the native log file.
//
// Started on the main thread during start-up; `finish_stdio_tees` (run at exit, or before a panic
// aborts) points the descriptors back and waits briefly for the tee threads to drain the pipes.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace fw {

// The native log opened for appending, shared by the tee threads; their appends are serialised by
// `mutex`. Closed when the last tee thread lets go of it.
struct TeeLogFile {
  explicit TeeLogFile(int fd) : fd(fd) {}
  TeeLogFile(const TeeLogFile&) = delete;
  TeeLogFile& operator=(const TeeLogFile&) = delete;
  ~TeeLogFile();

  std::mutex mutex;
  const int fd;
};

// Size of the one copy buffer of each tee thread.
inline constexpr std::size_t kTeeChunkBytes = 8192;

// Tees `stream_fd` into `file`: saves a duplicate of the descriptor, makes it the write end of a new
// pipe and starts the thread "<stream_name>-log-tee" (thread names hold 15 bytes; naming failures are
// ignored). Errors: "<step>: <cause>", the descriptor left as it was.
std::expected<void, std::string> tee_stdio_to_native_log(int stream_fd, std::string_view stream_name,
                                                         std::shared_ptr<TeeLogFile> file);

// Body of one tee thread: copies chunks of at most kTeeChunkBytes from `read_end` to `saved` (all of
// each chunk, abandoning a chunk's rest for `saved` on a failed write) and to `file`, until end of file
// or a read error, or, once `wake_fd` (an eventfd, -1 for none) is readable, until the pipe holds no
// more; then closes `read_end` and `saved`.
void run_stdio_log_tee(int read_end, int saved, std::shared_ptr<TeeLogFile> file, int wake_fd = -1);

// Flushes stdio, points every teed descriptor back at its saved destination (which closes this
// process's write end of the pipe), wakes the tee threads to copy what their pipes hold and end, and
// joins them, waiting at most `timeout` in all: a child process that still holds a pipe does not
// delay the exit. Safe to call repeatedly and from any thread.
void finish_stdio_tees(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

}  // namespace fw
