#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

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

// Only temporaries whose writer has gone are removed; a live writer's and other names stay.
TEST_F(AtomicFileTest, RemovesStaleTemporariesOnly) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = ".export_1.mp4.tmp-" + std::to_string(gone) + "-0";
  const std::string mine = temporary_sibling(dir_ / "export_2.mp4").filename();
  const std::string live_other = ".b.mp4.tmp-1-3";  // pid 1 is always running
  for (const auto& name : {dead, mine, live_other, std::string("export_3.mp4"), std::string(".x.tmp-abc-1")})
    std::ofstream(dir_ / name) << "x";
  fs::create_directory(dir_ / (".folder.tmp-" + std::to_string(gone) + "-1"));
  EXPECT_EQ(remove_stale_temporaries(dir_), 1u);
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(dir_)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{mine, live_other, "export_3.mp4", ".x.tmp-abc-1",
                                         ".folder.tmp-" + std::to_string(gone) + "-1"}));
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

// "n.json", then "n-1.json", "n-2.json", … as a writer of numbered files names them.
std::string numbered(std::uint64_t attempt) {
  return attempt == 0 ? std::string("n.json") : "n-" + std::to_string(attempt) + ".json";
}

// Taken names are passed over, whatever holds them (a file, a folder, a link to nothing), and
// nothing there is changed; no temporary stays behind.
TEST_F(AtomicFileTest, NoReplaceSkipsEveryTakenName) {
  std::ofstream(dir_ / "n.json") << "first";
  fs::create_directory(dir_ / "n-1.json");
  fs::create_symlink(dir_ / "nowhere", dir_ / "n-2.json");
  auto written = write_file_no_replace(dir_, "n", "fourth", numbered);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, dir_ / "n-3.json");
  EXPECT_EQ(read(dir_ / "n-3.json"), "fourth");
  EXPECT_EQ(read(dir_ / "n.json"), "first");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"n.json", "n-1.json", "n-2.json", "n-3.json"}));
}

// Failures leave neither the target nor the temporary.
TEST_F(AtomicFileTest, NoReplaceFailuresLeaveNothing) {
  auto missing = write_file_no_replace(dir_ / "missing", "n", "x", numbered);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("create ")) << missing.error();

  auto into_nothing = write_file_no_replace(dir_, "n", "x", [](std::uint64_t) { return std::string("no/n.json"); });
  ASSERT_FALSE(into_nothing);
  EXPECT_TRUE(into_nothing.error().starts_with("rename ")) << into_nothing.error();
  EXPECT_TRUE(fs::is_empty(dir_));
}

// Writers racing for one name all keep their bytes, each under a name of its own.
TEST_F(AtomicFileTest, NoReplaceRacingWritersKeepEveryFile) {
  constexpr int kWriters = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([this, i] {
      auto written = write_file_no_replace(dir_, "n", std::string(4096, static_cast<char>('a' + i)), numbered);
      EXPECT_TRUE(written) << written.error();
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> contents;
  for (auto& e : fs::directory_iterator(dir_)) contents.insert(read(e.path()));
  ASSERT_EQ(contents.size(), static_cast<std::size_t>(kWriters));
  for (int i = 0; i < kWriters; ++i) EXPECT_TRUE(contents.count(std::string(4096, static_cast<char>('a' + i))));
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
