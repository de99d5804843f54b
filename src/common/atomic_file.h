// Atomic file replacement: readers (other processes, later launches) see the old file or the new one,
// never a part. Blocking I/O: call from the blocking pool or a worker thread, not the main thread for
// large contents. Thread-safe; concurrent writers of one target each use their own temporary.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// A fresh temporary sibling name of `target`: ".<name>.tmp-<pid>-<n>", unique within the process.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Removes the temporary siblings (".<name>.tmp-<pid>-<n>", regular files) directly in `folder` that a
// process no longer running left behind; answers how many went. Blocking file work; any thread.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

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

// Writes `contents` as a new file in `folder` without ever replacing an entry: the bytes go to a
// temporary sibling ".<hint>.tmp-<pid>-<n>" (its name never ends in the target's extension), which is
// fsynced and then moved to `folder / name_for(0)`, `name_for(1)`, … until a name is free. The move is
// renameat2(RENAME_NOREPLACE), or link + unlink where the file system refuses that; a name at which any
// entry exists (a dangling symbolic link too) is skipped. Answers the path written; the folder is
// fsynced (a failed folder fsync only warns, as above). Two writers racing for one name both succeed under different names. On failure no entry
// named by `name_for` is created, the temporary is removed, and the error reads "<step> <path>: <cause>".
std::expected<std::filesystem::path, std::string> write_file_no_replace(
    const std::filesystem::path& folder, std::string_view hint, std::string_view contents,
    const std::function<std::string(std::uint64_t attempt)>& name_for,
    std::optional<mode_t> mode = std::nullopt);

namespace detail {
// The folder step of write_file_atomic: opens and fsyncs `folder`; 0 or an errno value. Tests swap it.
using FolderSync = int (*)(const std::filesystem::path& folder);
int sync_folder(const std::filesystem::path& folder);
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view contents,
                                                   std::optional<mode_t> mode, FolderSync sync);
}  // namespace detail

}  // namespace fw
