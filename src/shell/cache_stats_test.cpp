// Cache figures over a real folder tree: the three extensions at any depth, nothing through links.
#include "shell/cache_stats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/json.h"
#include "shell/inline_commands.h"
#include "shell/router.h"
#include "shell/test_runtime.h"

namespace fw::shell {
namespace {

namespace fs = std::filesystem;

// Gives a test its own empty folder and deletes it, with all it holds, when the object goes out of
// scope, so no test sees the files of another.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "fw-cache-stats-XXXXXX").string();
    // mkdtemp overwrites the six X's in place and creates the folder, so it needs a writable
    // buffer, which data() of a non-const string gives.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not throw for a failed removal, which would end the
    // process when thrown from a destructor. remove_all deletes symbolic links themselves and not
    // their targets, so the "loop" and "up" links do no harm here.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Only the length matters to the figures, so the content is filler. The parent folders come first
// because ofstream does not create them.
void write_file(const fs::path& file, std::size_t bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

// Runs the command through a real router on a fake runtime and returns the answer as text, so the
// tests also cover the field names and their order.
std::string cache_stats_answer(const fs::path& bundle) {
  testing::FakeRuntime runtime;
  Router router(runtime);
  register_inline_commands(router);
  testing::AnswerLog log;
  Invocation invocation{"cache_stats", "editor-1", Body(json::Value{{"bundle", bundle.string()}}),
                        log.responder()};
  EXPECT_TRUE(router.dispatch_app_command(invocation));
  EXPECT_EQ(log.answers.size(), 1u) << "cache_stats answers inside the call";
  // With no answer the text is empty and the caller's comparison fails, instead of the index
  // running past the end.
  return log.answers.empty() ? "" : testing::describe(log.answers[0]);
}

TEST(CacheStats, CountsTheThreeExtensionsAtAnyDepthAndNeverFollowsLinks) {
  TempDir dir;
  const fs::path bundle = dir.path() / "Recording.framewell";
  const fs::path root = bundle_cache_root(bundle);
  write_file(root / "timeline-thumbnails" / "a" / "1.webp", 100);
  write_file(root / "timeline-thumbnails" / "a" / "b" / "c" / "sprite.blob", 20);
  write_file(root / "sprite.json", 3);
  write_file(root / "archive.tar.json", 4);
  write_file(root / "upper.WEBP", 1000);  // extensions match exactly
  write_file(root / ".webp", 1000);       // a hidden name, no extension
  write_file(root / "frame.webp.tmp", 1000);
  write_file(root / "webp", 1000);
  write_file(bundle / ".cache" / "outside.json", 1000);  // above the cache root
  fs::create_directory_symlink(root, root / "loop");     // a cycle back to the root
  fs::create_directory_symlink(dir.path(), root / "up");
  // Following this link would count sprite.json twice, giving 5 files and 130 bytes.
  fs::create_symlink(root / "sprite.json", root / "alias.json");
  fs::create_symlink(root / "missing.webp", root / "dangling.webp");

  const CacheDirStats stats = sum_cache_dir_stats(root);
  // The four counted files hold 100 + 20 + 3 + 4 = 127 bytes. The regular files that must be left
  // out hold 1000 each, so one counted by mistake stands out in the total.
  EXPECT_EQ(stats.file_count, 4u);
  EXPECT_EQ(stats.total_bytes, 127u);
  EXPECT_EQ(cache_stats_answer(bundle), R"(value: {"file_count":4,"total_bytes":127})");
}

TEST(CacheStats, ZerosWhenThereIsNoCacheRoot) {
  TempDir dir;
  EXPECT_EQ(cache_stats_answer(dir.path()), R"(value: {"file_count":0,"total_bytes":0})");
  EXPECT_EQ(cache_stats_answer(dir.path() / "missing"), R"(value: {"file_count":0,"total_bytes":0})");
  // Comes after the first check because it changes the same bundle, which until here had no
  // ".cache" at all.
  write_file(dir.path() / ".cache" / "v1", 5);  // the root is a file, not a folder
  EXPECT_EQ(cache_stats_answer(dir.path()), R"(value: {"file_count":0,"total_bytes":0})");
}

}  // namespace
}  // namespace fw::shell
