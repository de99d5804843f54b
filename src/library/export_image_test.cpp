/*
 * Tests the export check on real files: first names alone, then one file whose name does not match
 * while its attribute takes several values.
 */
#include "library/export_image.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "export/export_file.h"
#include "library/library_test_support.h"

namespace fw::library {
namespace {

using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

// False also where the file system keeps no user attributes, which lets the test skip instead of
// fail.
bool set_mark(const fs::path& file, std::string_view value) {
  return ::setxattr(file.c_str(), exports::kExportMarkAttribute, value.data(), value.size(), 0) == 0;
}

// The test by name, then by the mark (when the file system keeps user attributes).
TEST(ExportImage, ByNameThenByMark) {
  TempFolder root;
  // Four digits right after the prefix are enough, whatever follows: "snapshot_2024-05-01.png"
  // passes, while "export_123.png" has three. The prefix must open the name, so
  // "my_export_1234.png" fails.
  const std::pair<const char*, bool> names[] = {
      {"snapshot_2024-05-01.png", true}, {"EXPORT_1234.PNG", true},   {"frame_export_0001x.jpg", true},
      {"Frame_Clipboard_9999", true},    {"snapshot_abc.png", false}, {"export_123.png", false},
      {"photo.PNG", false},              {"export_.png", false},      {"my_export_1234.png", false},
  };
  for (const auto& [name, exported] : names) {
    write_file(root / name, "x");
    EXPECT_EQ(is_export_image(root / name), exported) << name;
  }
  // This name was refused above, so from here on the mark alone decides.
  if (!set_mark(root / "photo.PNG", std::string_view("\x01", 1))) GTEST_SKIP() << "no user extended attributes here";
  EXPECT_TRUE(is_export_image(root / "photo.PNG"));
  // The first byte is right, but the value is too long to be the mark.
  ASSERT_TRUE(set_mark(root / "photo.PNG", std::string_view("\x01\x01", 2)));
  EXPECT_FALSE(is_export_image(root / "photo.PNG"));
  ASSERT_TRUE(set_mark(root / "photo.PNG", std::string_view("\x02", 1)));
  EXPECT_FALSE(is_export_image(root / "photo.PNG"));
  // With no file there is no attribute to read, which answers false, not an error.
  EXPECT_FALSE(is_export_image(root / "missing.png"));
}

}  // namespace
}  // namespace fw::library
