/*
 * Checks the sprite cache through its put and get calls against a real temporary folder. Reads go
 * through get_text, which turns the result into one string so that hit, miss and error compare
 * alike. The tests also look at the folder itself or rewrite its files by hand, finding them by
 * the SHA-256 of the key. The cases run from whole round trips through damaged files to puts that
 * fail partway.
 */
#include "library/sprite_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/sha256.h"
#include "library/library_test_support.h"
#include "library/thumbnail_cache.h"

namespace fw::library {
namespace {

using testing::read_file;
using testing::names_in;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

// The outer expected carries the error and the inner optional the miss, so both are ruled out
// before the sprite is read. Three image bytes with a null description give "3 bytes, meta null".
std::string get_text(const std::string& bundle, const std::string& key) {
  auto sprite = thumbnail_sprite_cache_get(bundle, key);
  if (!sprite) return "error: " + sprite.error();
  if (!*sprite) return "miss";
  return std::to_string((*sprite)->image_bytes.size()) + " bytes, meta " + json::write((*sprite)->meta);
}

// Round trips of any description, keys that never form paths, and the refusals.
TEST(SpriteCache, RoundTrips) {
  TempFolder root;
  const std::string b = root.path().string();
  const fs::path folder = root / ".cache/v1/timeline-thumbnails";
  EXPECT_EQ(get_text(b, "never"), "miss");
  // A null description must come back as a hit, not as a miss. The last object has its members out
  // of name order for the check of the file's text below.
  const char* metas[] = {"null", "3.5", R"([1, "two", {"b": null, "a": [true]}])", R"({"z": {"y": 1}, "columns": 8})"};
  for (const char* meta : metas) {
    ASSERT_TRUE(thumbnail_sprite_cache_put(b, "key", {1, 2, 3}, *json::parse(meta)));
    EXPECT_EQ(get_text(b, "key"), "3 bytes, meta " + json::write(*json::parse(meta))) << meta;
  }
  const std::string stem = sha256_hex("key");
  // Four puts under one key leave just these two files: the pair was replaced each time and no
  // temporary stayed behind.
  EXPECT_EQ(names_in(folder), (std::set<std::string>{stem + ".blob", stem + ".json"}));
  // The last of the four descriptions is on disk, its members written in name order: "columns"
  // before "z".
  EXPECT_EQ(read_file(folder / (stem + ".json")), R"({"key":"key","meta":{"columns":8,"z":{"y":1}}})");

  for (const char* key : {"KEY", "../../escape", "a/b.c", "."}) {
    // The description repeats the key, so an answer taken from another key's files would show, for
    // example "KEY" answered with the pair of "key".
    ASSERT_TRUE(thumbnail_sprite_cache_put(b, key, {9}, json::Value(key)));
    EXPECT_EQ(get_text(b, key), std::string("1 bytes, meta ") + json::write(json::Value(key)));
  }
  // Five keys with two files each: "key" from above and the four of the loop.
  EXPECT_EQ(names_in(folder).size(), 10u);
  EXPECT_FALSE(fs::exists(root / "escape"));

  auto empty_key = thumbnail_sprite_cache_put(b, "", {1}, nullptr);
  // The bundle is missing here too, yet the error is about the bytes, so the arguments are checked
  // before the folder.
  auto no_bytes = thumbnail_sprite_cache_put((root / "fresh").string(), "k", {}, nullptr);
  auto no_bundle = thumbnail_sprite_cache_put((root / "fresh").string(), "k", {1}, nullptr);
  EXPECT_EQ(empty_key.error(), "thumbnail cache key and image bytes must be non-empty");
  EXPECT_EQ(no_bytes.error(), "thumbnail cache key and image bytes must be non-empty");
  EXPECT_EQ(no_bundle.error(), "thumbnail cache bundle is not a directory: " + (root / "fresh").string());
  EXPECT_FALSE(fs::exists(root / "fresh"));

  // Sprites lie under ".cache/v1", so clearing the thumbnail cache takes them along.
  EXPECT_TRUE(cache_clear_all(b));
  EXPECT_EQ(get_text(b, "key"), "miss");
}

// Descriptions edited or damaged on disk, and images that went missing.
TEST(SpriteCache, DamagedFiles) {
  TempFolder root;
  const std::string b = root.path().string();
  ASSERT_TRUE(thumbnail_sprite_cache_put(b, "k", {1, 2}, json::Value::object()));
  const fs::path folder = root / ".cache/v1/timeline-thumbnails";
  const fs::path description = folder / (sha256_hex("k") + ".json");
  const fs::path image = folder / (sha256_hex("k") + ".blob");
  // Well-formed, but the stored key differs in case, which makes it a miss and not an error.
  write_file(description, R"({"key":"K","meta":1})");
  EXPECT_EQ(get_text(b, "k"), "miss");
  // Member order and unknown members do not matter.
  write_file(description, R"({"meta":1,"key":"k","extra":[]})");
  EXPECT_EQ(get_text(b, "k"), "2 bytes, meta 1");
  // An array is taken as the two fields by position, hence an error about its length and not about
  // its type.
  write_file(description, "[]");
  EXPECT_EQ(get_text(b, "k"), "error: parse " + description.string() +
                                  ": invalid length 0, expected struct ThumbnailSpriteCacheMetadata with 2 elements");
  write_file(description, R"({"key":"k"})");
  EXPECT_EQ(get_text(b, "k"), "error: parse " + description.string() + ": missing field `meta`");
  // Only the front of the message is compared, as the rest is the JSON parser's own wording.
  write_file(description, "{");
  EXPECT_TRUE(get_text(b, "k").starts_with("error: parse " + description.string() + ": ")) << get_text(b, "k");
  // A valid description again, so that the outcomes below depend on the image alone.
  write_file(description, R"({"key":"k","meta":1})");
  write_file(image, "");
  EXPECT_EQ(get_text(b, "k"), "miss");
  fs::remove(image);
  EXPECT_EQ(get_text(b, "k"), "miss");
  // Something that exists but cannot be read as a file is an error, unlike a missing or empty
  // image.
  fs::create_directory(image);
  EXPECT_EQ(get_text(b, "k"), "error: read " + image.string() + ": " + image.string() + " is not a regular file");
}

// A put that cannot finish leaves a miss and no temporary, never the new image with the old description.
TEST(SpriteCache, InterruptedPutLeavesAMiss) {
  TempFolder root;
  const std::string b = root.path().string();
  ASSERT_TRUE(thumbnail_sprite_cache_put(b, "k", {1}, json::Value("old")));
  const fs::path folder = root / ".cache/v1/timeline-thumbnails";
  const std::string stem = sha256_hex("k");
  // The description's final name is taken by a folder: its rename fails after the image's.
  fs::remove(folder / (stem + ".json"));
  // A file cannot be renamed over a folder, and the entry inside keeps a plain remove from
  // clearing the way.
  fs::create_directories(folder / (stem + ".json/inside"));
  auto put = thumbnail_sprite_cache_put(b, "k", {2, 2}, json::Value("new"));
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.error().starts_with("rename " + (folder / (stem + ".json")).string() + ": ")) << put.error();
  // The ".json" here is the blocking folder; no temporary is left next to it.
  EXPECT_EQ(names_in(folder), (std::set<std::string>{stem + ".blob", stem + ".json"}));
  fs::remove_all(folder / (stem + ".json"));
  // The image is still on disk, but without a description it does not count.
  EXPECT_EQ(get_text(b, "k"), "miss");

  // The old pair is replaced whole: its description goes before the image is renamed.
  ASSERT_TRUE(thumbnail_sprite_cache_put(b, "k", {3}, json::Value("third")));
  ::chmod(folder.c_str(), 0500);
  // Root may write despite the 0500 mode, so the refusal can be checked only as another user.
  if (::geteuid() != 0) {
    EXPECT_FALSE(thumbnail_sprite_cache_put(b, "k", {4, 4}, json::Value("fourth")));
    // The put failed before it changed either file, so the third pair is still whole.
    EXPECT_EQ(get_text(b, "k"), "1 bytes, meta \"third\"");
  }
  ::chmod(folder.c_str(), 0700);
}

}  // namespace
}  // namespace fw::library
