#include "common/file_read.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>

#include "common/hostile_files_test_support.h"

namespace fw {
namespace {

namespace fs = std::filesystem;
using testing::Hostile;

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/fw-read-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

constexpr std::uint64_t kCap = 64ull << 20;

// Every entry that is no regular file within the cap is refused before it is read, promptly and
// without memory to show for it, by the opener and the whole-file reader alike.
TEST(BoundedRead, RefusesSpecialAndOversizedEntries) {
  TempFolder dir;
  for (Hostile kind : testing::kHostileEntries) {
    const fs::path path = dir / "entry";
    testing::make_hostile(path, kind, kCap);
    const std::string expected = kind == Hostile::Oversized ? path.string() + " is larger than 67108864 bytes"
                                                            : path.string() + " is not a regular file";
    const std::uint64_t before = testing::peak_resident_bytes();
    auto read = testing::returns_within(std::chrono::seconds(10), testing::hostile_name(kind),
                                        [&] { return read_whole_file(path, kCap); });
    ASSERT_FALSE(read) << testing::hostile_name(kind);
    EXPECT_EQ(read.error(), expected);
    auto opened = testing::returns_within(std::chrono::seconds(10), testing::hostile_name(kind),
                                          [&] { return open_regular_file(path, kCap); });
    ASSERT_FALSE(opened) << testing::hostile_name(kind);
    EXPECT_EQ(opened.error().code, 0);
    EXPECT_EQ(opened.error().refusal, kind == Hostile::Oversized ? ReadFailure::Refusal::TooLarge
                                                                 : ReadFailure::Refusal::NotRegular);
    EXPECT_LT(testing::peak_resident_bytes() - before, testing::kRefusalMemoryBytes) << testing::hostile_name(kind);
  }
}

// Regular files are read whole up to the cap, through links too; a missing one names the system's error.
TEST(BoundedRead, ReadsRegularFilesUpToTheCap) {
  TempFolder dir;
  std::ofstream(dir / "ten") << "0123456789";
  fs::create_symlink(dir / "ten", dir / "link");
  EXPECT_EQ(read_whole_file(dir / "ten", 10).value(), "0123456789");
  EXPECT_EQ(read_whole_file(dir / "link", 10).value(), "0123456789");
  EXPECT_EQ(read_whole_file(dir / "ten", 9).error(), (dir / "ten").string() + " is larger than 9 bytes");
  auto missing = read_whole_file_checked(dir / "none", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
  // Files of /proc report a size of 0 and are read to their end all the same.
  EXPECT_TRUE(read_whole_file("/proc/self/status", 1 << 20).value().starts_with("Name:"));
  // A cap met exactly is no refusal, and the opened file's size is measured.
  auto opened = open_regular_file(dir / "link", 10);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 10u);
}

}  // namespace
}  // namespace fw
