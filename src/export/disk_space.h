// Free space for export files: the bytes available to unprivileged users on the volume that holds a
// path (its folder when the path does not exist yet). Blocking (one stat and one statvfs); any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace fw::exports {

// f_bavail × f_frsize of `path`, or of its parent when `path` does not exist (the path itself when
// it has none). Errors: "Invalid path: nul byte found in provided data at position: <n>" and
// "Failed to query disk space for <the path queried>".
std::expected<std::uint64_t, std::string> available_disk_space(const std::string& path);

}  // namespace fw::exports
