// The pages' small file commands: test a path, read a video as a data URL, copy an export to the
// user's chosen place, save bytes to Downloads, move a library item to the Trash. Blocking
// file-system calls with no state between calls; read, copy and save run on task-pool threads, the
// path test and the Trash on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/read_limits.h"

namespace fw::library {

// The largest file read_video_data_url reads.
inline constexpr std::uint64_t kMaxVideoReadBytes = kVideoDataUrlReadBytes;

// Whether anything exists at `path`, symbolic links followed; never an error.
bool local_path_exists(std::string_view path);

// "data:video/mp4;base64,<the file's bytes>" for `file_path` with every "file://" removed. Prints
// "Reading video file: <path>" and "Video file read successfully: <n> bytes" on standard output.
// Only a regular file is read (a FIFO is refused without blocking). Errors: "Failed to read video
// file: <cause>", the cause also "<path> is not a regular file" or "<path> is larger than <limit> bytes".
std::expected<std::string, std::string> read_video_data_url(std::string_view file_path,
                                                            std::uint64_t limit = kMaxVideoReadBytes);

// Copies `source` over `destination` through a marked temporary sibling and one rename, and removes
// the source afterwards when `cleanup_source` (only an image export). Same file by canonical path:
// nothing happens. Errors: "Only a rendered image export can be removed after copying", "Could not
// prepare export destination: <cause>", "Failed to copy file: <cause>", "Failed to save export:
// <cause>".
std::expected<void, std::string> copy_export_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& destination, bool cleanup_source);

// Writes `bytes` to `downloads`/`file_name` through a temporary sibling and one rename; the folder is
// not created. Errors: "Could not find Downloads directory" (`downloads` empty), "Invalid file name:
// <name>", "Failed to save file: <cause>".
std::expected<std::filesystem::path, std::string> save_to_downloads(std::span<const std::uint8_t> bytes,
                                                                    std::string_view file_name,
                                                                    const std::optional<std::filesystem::path>& downloads);

// Moves one file or folder to the user's Trash; error: the Trash facility's message.
using TrashItem = std::function<std::expected<void, std::string>(const std::filesystem::path& item)>;
// g_file_trash: the freedesktop Trash of the item's file system.
std::expected<void, std::string> trash_with_gio(const std::filesystem::path& item);

// The four library folders as they resolve now (kinds that fail are left out).
std::vector<std::filesystem::path> library_folders_now();

// Moves `path` (resolved) to the Trash when it lies strictly inside one of `library_folders` and holds
// none of them.
// `home`: the user's home folder as the system reports it. Errors, in the order of the checks: "Path
// does not exist: <path as sent>", "Cannot resolve path: <cause>", "Refusing to trash a filesystem
// root", "Refusing to trash the home directory", "Refusing to trash an item outside the library:
// <resolved>", "Failed to move to Trash: <message>".
std::expected<void, std::string> delete_browser_item(std::string_view path, const std::optional<std::filesystem::path>& home,
                                                     const std::vector<std::filesystem::path>& library_folders,
                                                     const TrashItem& trash);

}  // namespace fw::library
