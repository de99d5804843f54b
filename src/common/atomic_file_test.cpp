#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fw {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fw-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Names in the folder other than `keep`.
  std::vector<std::string> others(const std::string& keep) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != keep) names.push_back(e.path().filename());
    }
    return names;
  }

  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesContentAndLeavesNoTemporary) {
  fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_TRUE(write_file_atomic(target, "new contents"));
  EXPECT_EQ(read(target), "new contents");
  EXPECT_TRUE(others("settings.json").empty());
}

TEST_F(AtomicFileTest, ModeIsAppliedExactly) {
  fs::path target = dir_ / "secret.json";
  ASSERT_TRUE(write_file_atomic(target, "{}", 0600));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A rename that fails (the target is a non-empty folder) keeps what was there and cleans up.
TEST_F(AtomicFileTest, FailedRenameKeepsOldTargetAndRemovesTemporary) {
  fs::path target = dir_ / "target";
  fs::create_directories(target);
  std::ofstream(target / "old.txt") << "old content";
  auto result = write_file_atomic(target, "new content");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("rename ")) << result.error();
  EXPECT_NE(result.error().find(target.string() + ": "), std::string::npos) << result.error();
  EXPECT_EQ(read(target / "old.txt"), "old content");
  EXPECT_TRUE(others("target").empty());
}

TEST_F(AtomicFileTest, MissingFolderIsReported) {
  auto result = write_file_atomic(dir_ / "missing" / "file", "x");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("create ")) << result.error();
  EXPECT_NE(result.error().find("No such file or directory"), std::string::npos);
}

// A folder fsync that fails after the rename: the new file is in place, so the write reports success
// and the failure is a warning on standard error.
TEST_F(AtomicFileTest, FailedFolderSyncAfterTheRenameIsAWarning) {
  fs::path target = dir_ / "state.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ::testing::internal::CaptureStderr();
  auto result = detail::write_file_atomic(target, "new", std::nullopt, [](const fs::path&) { return EIO; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result) << result.error();
  EXPECT_EQ(read(target), "new");
  EXPECT_TRUE(others("state.json").empty());
  EXPECT_EQ(err, "[atomic-file] warning: fsync " + dir_.string() + " after renaming " + target.string() + ": " +
                     std::strerror(EIO) + "\n");
}

}  // namespace
}  // namespace fw
