/*
 * Runs the thumbnail cache against real files in a temporary folder per test, checking its
 * answers, exact error texts and the names left on disk. Files lie at
 * `.cache/v1/<resolution>/<layer>/<frame>__<hash>.webp` below the key's base path, and that layout
 * is spelled out here, so changing it breaks these tests. Puts and gets work on one key and
 * invalidation on a frame range in one folder, while clearing and pruning take in the `v1` tree.
 * Several tests build on what their earlier steps left on disk, so the steps cannot be reordered.
 */
#include "library/thumbnail_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "library/library_test_support.h"

namespace fw::library {
namespace {

using testing::read_file;
using testing::names_in;
using testing::set_mtime;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

// The content need not be a real image, since puts of {1, 2, 3} and {4} succeed further down as
// well; it just must not be empty.
const std::vector<std::uint8_t> kWebp = {'R', 'I', 'F', 'F', 0, 1};

// The identifiers' rules, tested in the order layer, resolution, hash, before any file is touched.
TEST(ThumbnailCache, Validators) {
  const std::string hex40(40, 'a');
  struct Case {
    const char* layer;
    const char* resolution;
    std::string hash;
    const char* error;  // nullptr: accepted
  };
  // Rows with several bad parts pin the order of the checks: `Final` with `320X180` and `x`
  // reports the layer, and the same row with a good layer reports the resolution. Hashes of 7 and
  // 65 characters fail on length while 8 and 64 pass; 39 a's and a g make 40, a good length, so
  // that row gets as far as the hex check. Leading zeros in a resolution and capitals in a hash
  // are accepted.
  const Case cases[] = {
      {"final", "320x180", "abcdef12", nullptr},
      {"pixi", "0x0", std::string(64, 'F'), nullptr},
      {"final", "0320x00180", "ABCDEF12", nullptr},
      {"Final", "320X180", "x", "invalid cache layer: Final"},
      {"final", "320X180", "x", "invalid resolution tag: 320X180"},
      {"final", "320x", "abcdef12", "invalid resolution tag: 320x"},
      {"final", "x180", "abcdef12", "invalid resolution tag: x180"},
      {"final", "320x180x2", "abcdef12", "invalid resolution tag: 320x180x2"},
      {"final", "32 0x180", "abcdef12", "invalid resolution tag: 32 0x180"},
      {"final", "+320x180", "abcdef12", "invalid resolution tag: +320x180"},
      {"final", "320x180", "abcdef1", "invalid hash length: 7"},
      {"final", "320x180", std::string(65, 'a'), "invalid hash length: 65"},
      {"final", "320x180", hex40.substr(0, 39) + "g", "hash must be hex"},
  };
  TempFolder root;
  for (const Case& c : cases) {
    const ThumbnailKey key{(root / "b").string(), c.layer, c.resolution, 1, c.hash};
    auto put = cache_put(key, kWebp);
    auto got = cache_get(key);
    // For a good key this asks just that neither call failed; whether a get finds the stored bytes
    // is checked in PutAndGet.
    if (!c.error) {
      EXPECT_TRUE(put && got) << c.layer << " " << c.resolution << " " << c.hash;
      continue;
    }
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error(), c.error);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  auto invalidate = cache_invalidate((root / "c").string(), "final", "1x", std::nullopt, std::nullopt);
  ASSERT_FALSE(invalidate);
  EXPECT_EQ(invalidate.error(), "invalid resolution tag: 1x");
  // A refused call must leave no trace, so the checks have to run before any folder is created.
  EXPECT_FALSE(fs::exists(root / "c"));
  auto empty = cache_put({(root / "d").string(), "final", "1x1", 1, "abcdef12"}, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "cache_put: empty webp_bytes");
  EXPECT_FALSE(fs::exists(root / "d"));
}

// Puts create the folder chain, keep one hash per frame, and leave other frames alone.
TEST(ThumbnailCache, PutAndGet) {
  TempFolder root;
  const std::string b = (root / "none/b.framewell").string();
  const fs::path folder = root / "none/b.framewell/.cache/v1/320x180/final";
  ThumbnailKey key{b, "final", "320x180", 7, "aaaaaaaa"};
  // With no folder on disk yet the call still succeeds and holds an empty optional: a miss is not
  // an error.
  auto missing = cache_get(key);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(cache_put(key, kWebp));
  // Frame 70 starts with the digit 7, so a put for frame 7 that matched old files by a bare `7`
  // prefix would wrongly delete this one.
  ASSERT_TRUE(cache_put({b, "final", "320x180", 70, "cccccccc"}, kWebp));
  // A put for frame 7 leaves this temporary name alone although the frame matches, whereas
  // invalidation does remove such names in its range.
  write_file(folder / "7__dddddddd.webp.tmp", "left over");
  key.hash = "bbbbbbbb";
  ASSERT_TRUE(cache_put(key, {1, 2, 3}));
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"7__bbbbbbbb.webp", "70__cccccccc.webp", "7__dddddddd.webp.tmp"}));
  // Putting the same frame and hash again replaces the content in place, so the folder still holds
  // three names.
  ASSERT_TRUE(cache_put(key, {4}));
  EXPECT_EQ(names_in(folder).size(), 3u);
  auto got = cache_get(key);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, std::vector<std::uint8_t>{4});
  EXPECT_TRUE(names_in(root / "none/b.framewell/.cache/v1/320x180/pixi").empty());

  // Puts refuse empty bytes, yet an empty file already on disk counts as a hit with zero bytes,
  // not as a miss.
  write_file(folder / "8__eeeeeeee.webp", "");
  got = cache_get({b, "final", "320x180", 8, "eeeeeeee"});
  ASSERT_TRUE(got && *got);
  EXPECT_TRUE((*got)->empty());
  // A folder standing under a thumbnail's name is an error for the get, not a miss, and it stops
  // the put at its rename step. The expected text is the Linux wording for error 21, EISDIR.
  fs::create_directories(folder / "9__ffffffff.webp");
  got = cache_get({b, "final", "320x180", 9, "ffffffff"});
  ASSERT_FALSE(got);
  const std::string named = (folder / "9__ffffffff.webp").string();
  EXPECT_EQ(got.error(), "cache_get " + named + ": " + named + " is not a regular file");
  auto blocked = cache_put({b, "final", "320x180", 9, "ffffffff"}, kWebp);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "rename " + (folder / "9__ffffffff.webp").string() + ": Is a directory (os error 21)");
}

TEST(ThumbnailCache, InvalidateByRange) {
  TempFolder root;
  const std::string b = root.path().string();
  const fs::path folder = root / ".cache/v1/320x180/final";
  // The names probe how the frame number is read: a plus sign, a `.tmp` ending and a bare `15`
  // without a hash still count as frames, `notes.txt` does not, and 4294967296 is one more than 32
  // bits can hold.
  for (const char* name : {"9__abcdef12.webp", "10__abcdef12.webp", "+15__abcdef12.webp", "12__abcdef12.webp.tmp",
                           "20__abcdef12.webp", "21__abcdef12.webp", "notes.txt", "4294967296__abcdef12.webp", "15"}) {
    write_file(folder / name, "x");
  }
  fs::create_directories(folder / "14__dir");
  write_file(root / ".cache/v1/320x180/pixi/15__abcdef12.webp", "x");
  write_file(root / ".cache/v1/640x360/final/15__abcdef12.webp", "x");
  auto removed = cache_invalidate(b, "final", "320x180", 10, 20);
  ASSERT_TRUE(removed);
  // Both bounds are inclusive, so 10, 12, +15, the bare 15 and 20 go, while 9 and 21 stay.
  // `14__dir` is in range but is a folder, so it stays too.
  EXPECT_EQ(*removed, 5u);
  EXPECT_EQ(names_in(folder),
            (std::set<std::string>{"9__abcdef12.webp", "21__abcdef12.webp", "notes.txt", "4294967296__abcdef12.webp", "14__dir"}));
  EXPECT_TRUE(fs::exists(root / ".cache/v1/320x180/pixi/15__abcdef12.webp"));
  EXPECT_TRUE(fs::exists(root / ".cache/v1/640x360/final/15__abcdef12.webp"));
  // Without bounds each readable frame number matches, which leaves 9 and 21 to remove; names
  // without a usable number survive even this.
  removed = cache_invalidate(b, "final", "320x180", std::nullopt, std::nullopt);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 2u);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"notes.txt", "4294967296__abcdef12.webp", "14__dir"}));
  removed = cache_invalidate(b, "pixi", "1x1", std::nullopt, std::nullopt);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 0u);
}

TEST(ThumbnailCache, ClearAllKeepsTheBrowserFiles) {
  TempFolder root;
  const std::string b = root.path().string();
  write_file(root / ".cache/v1/320x180/final/1__abcdef12.webp", "x");
  write_file(root / ".cache/browser-summary.json", "[]");
  write_file(root / ".cache/browser-posters/0000000000000001.jpg", "x");
  EXPECT_TRUE(cache_clear_all(b));
  EXPECT_EQ(names_in(root / ".cache"), (std::set<std::string>{"browser-summary.json", "browser-posters"}));
  // Clearing again with `v1` already gone still reports success. It also leaves the name free for
  // the link made next.
  EXPECT_TRUE(cache_clear_all(b));
  // A link standing as the cache root goes itself; its target stays.
  write_file(root / "elsewhere/keep.webp", "x");
  fs::create_directory_symlink(root / "elsewhere", root / ".cache/v1");
  EXPECT_TRUE(cache_clear_all(b));
  // symlink_status looks at the link itself instead of following it, so this checks that the entry
  // is gone, whatever it pointed to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".cache/v1")));
  EXPECT_TRUE(fs::exists(root / "elsewhere/keep.webp"));
}

// The age and size passes; files reached only through links are never counted or deleted, and a link
// cycle ends the walk.
TEST(ThumbnailCache, Prune) {
  TempFolder root;
  const std::string b = root.path().string();
  const fs::path v1 = root / ".cache/v1";
  constexpr std::uint64_t kNow = 1700000000;
  write_file(v1 / "320x180/final/1__aaaaaaaa.webp", std::string(60, 'x'));
  write_file(v1 / "320x180/final/2__aaaaaaaa.webp", std::string(50, 'x'));
  write_file(v1 / "timeline-thumbnails/s.blob", std::string(30, 'x'));
  write_file(v1 / "timeline-thumbnails/s.json", "");
  write_file(v1 / "320x180/final/3__aaaaaaaa.webp.tmp", std::string(1000, 'x'));
  write_file(v1 / "x.png", std::string(1000, 'x'));
  write_file(root / "outside/big.webp", std::string(1000, 'x'));
  fs::create_directory_symlink(root / "outside", v1 / "link-out");
  // This link leads back to the top of the walk; following it would count the same files over and
  // over.
  fs::create_directory_symlink(v1, v1 / "320x180/loop");
  fs::create_symlink(root / "outside/big.webp", v1 / "alias.webp");
  ASSERT_TRUE(set_mtime(v1 / "320x180/final/1__aaaaaaaa.webp", kNow - 10));
  ASSERT_TRUE(set_mtime(v1 / "320x180/final/2__aaaaaaaa.webp", kNow - 20));
  ASSERT_TRUE(set_mtime(v1 / "timeline-thumbnails/s.blob", kNow - 30));
  ASSERT_TRUE(set_mtime(v1 / "timeline-thumbnails/s.json", kNow - 40));

  const auto describe = [](const CachePruneReport& r) {
    return std::to_string(r.deleted_files) + " " + std::to_string(r.deleted_bytes) + " " + std::to_string(r.kept_files) +
           " " + std::to_string(r.kept_bytes);
  };
  // Without limits nothing is deleted and the counts show what qualifies: 60 + 50 + 30 + 0 = 140
  // bytes in four files. The `.tmp` and `.png` files, 1000 bytes each, are left out.
  EXPECT_EQ(describe(cache_prune(b, std::nullopt, std::nullopt, kNow)), "0 0 4 140");
  // The result fits a pass from newest to oldest that keeps whatever still fits: 60 stays, 60 + 50
  // = 110 exceeds 100 and goes, then 30 and 0 fit, giving 90. The file deleted is not the oldest
  // one.
  EXPECT_EQ(describe(cache_prune(b, std::nullopt, 100, kNow)), "1 50 3 90");
  EXPECT_FALSE(fs::exists(v1 / "320x180/final/2__aaaaaaaa.webp"));
  EXPECT_EQ(describe(cache_prune(b, 35, std::nullopt, std::nullopt)), "0 0 3 90");  // clock before the epoch
  // The ages are now 10, 30 and 40 seconds, so a limit of 35 removes just the empty `s.json`: one
  // file, zero bytes.
  EXPECT_EQ(describe(cache_prune(b, 35, std::nullopt, kNow)), "1 0 2 90");
  EXPECT_EQ(describe(cache_prune(b, std::nullopt, 0, kNow)), "2 90 0 0");
  EXPECT_TRUE(fs::exists(root / "outside/big.webp"));
  EXPECT_TRUE(fs::exists(v1 / "320x180/final/3__aaaaaaaa.webp.tmp"));
  EXPECT_TRUE(fs::exists(v1 / "x.png"));

  write_file(v1 / "320x180/final/4__aaaaaaaa.webp", "");
  write_file(v1 / "320x180/final/5__aaaaaaaa.webp", "x");
  ASSERT_TRUE(set_mtime(v1 / "320x180/final/4__aaaaaaaa.webp", kNow - 1));
  ASSERT_TRUE(set_mtime(v1 / "320x180/final/5__aaaaaaaa.webp", kNow));
  EXPECT_EQ(describe(cache_prune(b, std::nullopt, 0, kNow)), "1 1 1 0");  // the empty file stays
  EXPECT_EQ(describe(cache_prune(b, 0, std::nullopt, kNow)), "1 0 0 0");  // modified before this second
  EXPECT_EQ(describe(cache_prune((root / "none").string(), 0, 0, kNow)), "0 0 0 0");
}

}  // namespace
}  // namespace fw::library
