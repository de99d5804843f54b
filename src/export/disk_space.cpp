#include "export/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

#include <fmt/format.h>

namespace fw::exports {

std::expected<std::uint64_t, std::string> available_disk_space(const std::string& path) {
  // A text with a NUL byte names nothing that exists, so its parent is measured, as for a new file.
  struct stat info {};
  const bool exists = path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
  std::string queried = path;
  if (!exists) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent != std::filesystem::path(path)) queried = parent.string();
  }
  if (const auto nul = queried.find('\0'); nul != std::string::npos)
    return std::unexpected(fmt::format("Invalid path: nul byte found in provided data at position: {}", nul));
  struct statvfs volume {};
  if (::statvfs(queried.c_str(), &volume) != 0)
    return std::unexpected(fmt::format("Failed to query disk space for {}", queried));
  return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
}

}  // namespace fw::exports
