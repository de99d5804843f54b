// Atomic file replacement: readers (other processes, later launches) see the old file or the new one,
// never a part. Blocking I/O: call from the blocking pool or a worker thread, not the main thread for
// large contents. Thread-safe; concurrent writers of one target each use their own temporary.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// Writes `contents` to a new temporary sibling of `target` (".<name>.tmp-<pid>-<n>"), fsyncs it,
// renames it over `target` and fsyncs the folder. `mode` sets the file's permissions exactly (0600 for
// user data); without it the file gets 0666 less the process umask. The folder must exist. On failure
// the old file is left as it was, the temporary is removed, and the error reads
// "<step> <path>: <cause>" (for example "rename /a/.b.tmp-1-0 -> /a/b: Is a directory"). Once the
// rename is done the new file is in place: a folder that cannot be opened or fsynced then only prints
// the warning "[atomic-file] warning: fsync <folder> after renaming <target>: <cause>" to standard
// error (and so to the native log), and the write succeeds.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view contents,
                                                   std::optional<mode_t> mode = std::nullopt);

namespace detail {
// The folder step of write_file_atomic: opens and fsyncs `folder`; 0 or an errno value. Tests swap it.
using FolderSync = int (*)(const std::filesystem::path& folder);
int sync_folder(const std::filesystem::path& folder);
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view contents,
                                                   std::optional<mode_t> mode, FolderSync sync);
}  // namespace detail

}  // namespace fw
