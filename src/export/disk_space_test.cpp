// Free space of the volume that will hold an export file.
#include "export/disk_space.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>

namespace fw::exports {
namespace {

namespace fs = std::filesystem;

std::uint64_t statvfs_free(const std::string& path) {
  struct statvfs v {};
  EXPECT_EQ(::statvfs(path.c_str(), &v), 0) << path;
  return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

TEST(AvailableDiskSpace, MeasuresThePathOrItsFolder) {
  const std::string folder = fs::temp_directory_path().string();
  // Other processes write meanwhile: the two readings agree within a few megabytes.
  const auto near = [](std::uint64_t a, std::uint64_t b) { return (a > b ? a - b : b - a) < (64u << 20); };
  const auto existing = available_disk_space(folder);
  ASSERT_TRUE(existing) << existing.error();
  EXPECT_TRUE(near(*existing, statvfs_free(folder)));
  const auto missing_file = available_disk_space(folder + "/fw-not-there-yet.mp4");
  ASSERT_TRUE(missing_file) << missing_file.error();
  EXPECT_TRUE(near(*missing_file, statvfs_free(folder)));
  // A NUL in the file name: the name exists nowhere, its folder is measured.
  EXPECT_TRUE(available_disk_space(folder + std::string("/a\0b.mp4", 8)).has_value());
}

TEST(AvailableDiskSpace, NamesTheFailure) {
  EXPECT_EQ(available_disk_space(std::string("/tm\0p/x.mp4", 11)).error(),
            "Invalid path: nul byte found in provided data at position: 3");
  EXPECT_EQ(available_disk_space("/no-such-root-fw/a/b.mp4").error(),
            "Failed to query disk space for /no-such-root-fw/a");
  EXPECT_EQ(available_disk_space("relative.mp4").error(), "Failed to query disk space for ");
}

}  // namespace
}  // namespace fw::exports
