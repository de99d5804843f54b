// The system's file copy: content, permission bits and user extended attributes of one file onto an
// open, empty destination file. Blocking I/O: call from the blocking pool or a worker thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace fw {

// Opens `source` (symbolic links followed; only a regular file, without blocking on a FIFO: else
// "<source> is not a regular file") and copies its bytes to `destination_fd` from its current
// position with copy_file_range, falling back to read/write where the kernel cannot (other file
// systems, files of /proc). Then sets the destination's mode to the source's permission bits (fchmod)
// and copies every "user." extended attribute; attributes the destination refuses (a file system
// without them, a full attribute area) are skipped. Error: os_error_text of the failing step.
std::expected<void, std::string> copy_file_onto(const std::filesystem::path& source, int destination_fd);

// The same from an open regular file, read from its start.
std::expected<void, std::string> copy_open_file_onto(int source_fd, int destination_fd);

}  // namespace fw
