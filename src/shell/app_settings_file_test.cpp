/*
 * Exercises the settings functions on real files in a temporary folder. The tests write through
 * the public functions or put raw text in place, then compare exact bytes or what the readers
 * return, which pins down key order, indentation and the fallback values.
 */
#include "shell/app_settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fw::shell {
namespace {

// Gives each test a settings path whose folder does not exist yet. Tests that need an earlier file
// call write(), which creates the folder itself.
class AppSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("fw-settings-" + std::to_string(::getpid()));
    // Clears what an aborted run with the same pid may have left.
    std::filesystem::remove_all(dir_);
    path_ = dir_ / "app.framewell" / "app-settings.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& text) {
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::filesystem::path dir_, path_;
};

// Starts without folder or file, so the writer has to create both.
TEST_F(AppSettingsFile, FirstWriteCreatesTheFolderAndThreeLines) {
  ASSERT_TRUE(write_webgpu_renderer_preference(path_, false));
  EXPECT_EQ(read(path_), "{\n  \"useWebGpuRenderer\": false\n}");
  EXPECT_FALSE(read_webgpu_renderer_preference(path_));
}

// Export folders per kind sit beside the renderer preference; only absolute folders are kept or read.
TEST_F(AppSettingsFile, RemembersAnExportFolderPerKind) {
  EXPECT_EQ(read_export_folders(path_), json::Value::object());
  ASSERT_TRUE(write_webgpu_renderer_preference(path_, false));
  ASSERT_TRUE(write_export_folder(path_, export_kind_of_dialog("Save Video"), "/home/me/Cuts"));
  ASSERT_TRUE(write_export_folder(path_, export_kind_of_dialog("Export Frame"), "/home/me/Shots"));
  // "Export Frame" and "Save Image" both map to "image", so this replaces the Shots folder stored
  // just before.
  ASSERT_TRUE(write_export_folder(path_, export_kind_of_dialog("Save Image"), "/home/me/Stills"));
  EXPECT_FALSE(write_export_folder(path_, "video", "relative/cuts"));
  // "Open" maps to no kind, so the call is refused although "/tmp" is absolute.
  EXPECT_FALSE(write_export_folder(path_, export_kind_of_dialog("Open"), "/tmp"));
  EXPECT_EQ(read_export_folders(path_), (json::Value{{"image", "/home/me/Stills"}, {"video", "/home/me/Cuts"}}));
  // The folder writes must not have disturbed the renderer setting made first.
  EXPECT_FALSE(read_webgpu_renderer_preference(path_));

  // One entry for each reason to be left out: a relative folder, a value that is not text, and a
  // kind the reader doesn't look for.
  write(R"({"exportFolders": {"video": "cuts", "image": 3, "audio": "/x"}})");
  EXPECT_EQ(read_export_folders(path_), json::Value::object());
}

TEST_F(AppSettingsFile, KeepsOtherKeysInByteOrderAndReplacesNonObjects) {
  // In the second row "A" comes before "useWebGpuRenderer" and "zz" because capitals sort before
  // small letters in byte order, and the old false is overwritten in place. The last two rows
  // start from text that yields no object, so nothing of it survives.
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {R"({"b": 1})", "{\n  \"b\": 1,\n  \"useWebGpuRenderer\": true\n}"},
      {R"({"zz": [1], "A": "x", "useWebGpuRenderer": false})",
       "{\n  \"A\": \"x\",\n  \"useWebGpuRenderer\": true,\n  \"zz\": [\n    1\n  ]\n}"},
      {"[1, 2]", "{\n  \"useWebGpuRenderer\": true\n}"},
      {"not json", "{\n  \"useWebGpuRenderer\": true\n}"},
  };
  for (const auto& c : cases) {
    write(c.before);
    ASSERT_TRUE(write_webgpu_renderer_preference(path_, true)) << c.before;
    EXPECT_EQ(read(path_), c.after) << c.before;
  }
}

TEST_F(AppSettingsFile, FailedRenameKeepsTheOldFileAndLeavesTheTemporary) {
  // A folder in the file's place cannot be replaced by a rename.
  std::filesystem::create_directories(path_ / "occupied");
  // The temporary is written in full and the call fails at the rename, because a file can't
  // replace a folder.
  auto written = write_webgpu_renderer_preference(path_, false);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("failed to commit app settings: ")) << written.error();
  EXPECT_TRUE(std::filesystem::is_directory(path_ / "occupied"));
  // The leftover holds the complete new content, which shows that the write had finished before
  // the rename was tried.
  EXPECT_EQ(read(path_.parent_path() / ("app-settings.json.tmp-" + std::to_string(::getpid()))),
            "{\n  \"useWebGpuRenderer\": false\n}");
}

// Covers a missing file and a value of the wrong type, then a stored false to show that the
// default doesn't hide a real setting.
TEST_F(AppSettingsFile, ReaderDefaultsToTrue) {
  EXPECT_TRUE(read_webgpu_renderer_preference(path_));
  write(R"({"useWebGpuRenderer": "no"})");
  EXPECT_TRUE(read_webgpu_renderer_preference(path_));
  write(R"({"useWebGpuRenderer": false})");
  EXPECT_FALSE(read_webgpu_renderer_preference(path_));
}

}  // namespace
}  // namespace fw::shell
