#include "library/save_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/latest_save_cache.h"
#include "library/library_test_support.h"

namespace fw::library {
namespace {

using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

std::string listing(const std::string& project) {
  auto entries = list_project_saves(project);
  if (!entries) return "error: " + entries.error();
  json::OrderedValue list = json::OrderedValue::array();
  for (const auto& entry : *entries) list.push_back(entry_json(entry));
  return json::write(list);
}

std::string loaded(const std::string& project, std::int64_t timestamp) {
  auto document = load_project_save(project, timestamp);
  return document ? json::write(*document) : "error: " + document.error();
}

std::string deleted(const std::string& project, std::int64_t timestamp) {
  auto done = delete_project_save(project, timestamp);
  return done ? "ok" : "error: " + done.error();
}

// Without a saves folder: an empty list, no save, and a refused delete; a saves "folder" that is a file.
TEST(SaveListing, NoSavesFolder) {
  TempFolder bundle;
  const std::string b = bundle.path().string();
  EXPECT_EQ(listing(b), "[]");
  EXPECT_EQ(loaded(b, 0), "null");
  EXPECT_EQ(loaded(b, 5), "null");
  EXPECT_EQ(deleted(b, 5), "error: No saves dir for project: " + b);
  write_file(bundle / "saves", "not a folder");
  EXPECT_EQ(listing(b), "error: Read saves dir failed: Not a directory (os error 20)");
  EXPECT_EQ(loaded(b, 5), "error: Read saves dir failed: Not a directory (os error 20)");
  EXPECT_EQ(deleted(b, 5), "error: Read saves dir failed: Not a directory (os error 20)");
}

// What the listing reads of each file, its order, and the files it passes over.
TEST(SaveListing, ListsEveryReadableSaveNewestFirst) {
  TempFolder bundle;
  const std::string b = bundle.path().string();
  write_file(bundle / "saves/10.json", R"({"data":1,"label":"auto","manual":false,"timestamp":10})");
  write_file(bundle / "saves/30.json", R"({"data":1,"label":"hand","manual":true,"timestamp":30})");
  write_file(bundle / "saves/77.json", R"({"data":1,"label":5,"manual":"yes"})");
  write_file(bundle / "saves/+78-2.json", R"({"data":1,"timestamp":1.0})");
  write_file(bundle / "saves/name.json", R"({"timestamp":"20"})");
  write_file(bundle / "saves/bad.json", "{");
  write_file(bundle / "saves/big.JSON", R"({"timestamp":99})");
  write_file(bundle / "saves/.1.tmp-1-0", R"({"timestamp":99})");
  fs::create_directory(bundle / "saves/dir.json");
  EXPECT_EQ(listing(b),
            R"([{"timestamp":78,"manual":false,"sizeBytes":26,"label":null},)"
            R"({"timestamp":77,"manual":false,"sizeBytes":35,"label":null},)"
            R"({"timestamp":30,"manual":true,"sizeBytes":54,"label":"hand"},)"
            R"({"timestamp":10,"manual":false,"sizeBytes":55,"label":"auto"},)"
            R"({"timestamp":0,"manual":false,"sizeBytes":18,"label":null}])");
  // Loading and deleting read only "timestamp": the name's number finds nothing.
  EXPECT_EQ(loaded(b, 77), "null");
  EXPECT_EQ(deleted(b, 77), "error: Save not found for timestamp 77");
  EXPECT_EQ(loaded(b, 30), R"({"data":1,"label":"hand","manual":true,"timestamp":30})");
  EXPECT_EQ(loaded(b, 11), "null");
}

// Equal timestamps keep the folder's listing order, in the listing and for load and delete alike.
TEST(SaveListing, EqualTimestampsFollowTheListingOrder) {
  TempFolder bundle;
  const std::string b = bundle.path().string();
  for (const char* name : {"5.json", "5-1.json", "5-2.json"}) {
    write_file(bundle / "saves" / name, std::string(R"({"data":")") + name + R"(","timestamp":5})");
  }
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(bundle / "saves")) order.push_back(entry.path().filename());
  auto entries = list_project_saves(b);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ(loaded(b, 5), R"({"data":")" + order[0] + R"(","timestamp":5})");
  EXPECT_EQ(deleted(b, 5), "ok");
  EXPECT_FALSE(fs::exists(bundle / "saves" / order[0]));
  EXPECT_TRUE(fs::exists(bundle / "saves" / order[1]));
  EXPECT_EQ(deleted(b, 5), "ok");
  EXPECT_EQ(deleted(b, 5), "ok");
  EXPECT_EQ(deleted(b, 5), "error: Save not found for timestamp 5");
}

// The newest save: from the folder (greatest timestamp, first of equals), then from the cache until
// a delete clears it; the cache answers even when the file has gone.
TEST(SaveListing, NewestSaveAndTheCache) {
  TempFolder bundle;
  const std::string b = bundle.path().string();
  write_file(bundle / "saves/1.json", R"({"data":"one","timestamp":1})");
  write_file(bundle / "saves/3.json", R"({"data":"three","timestamp":3})");
  write_file(bundle / "saves/2.json", R"({"data":"two","timestamp":2})");
  EXPECT_EQ(loaded(b, 0), R"({"data":"three","timestamp":3})");
  fs::remove(bundle / "saves/3.json");
  EXPECT_EQ(loaded(b, 0), R"({"data":"three","timestamp":3})");  // filled by the load

  auto entry = write_project_save(b, R"({"fresh": true})", false, std::nullopt, [] { return std::int64_t{4}; });
  ASSERT_TRUE(entry);
  write_file(bundle / "saves/4.json", R"({"data":"changed elsewhere","timestamp":4})");
  EXPECT_EQ(loaded(b, 0), R"({"data":{"fresh":true},"label":null,"manual":false,"timestamp":4})");
  EXPECT_EQ(loaded(b, 4), R"({"data":"changed elsewhere","timestamp":4})");

  EXPECT_EQ(deleted(b, 1), "ok");  // any delete clears the project's entry
  EXPECT_FALSE(LatestSaveCache::instance().find(save_cache_key(b)));
  EXPECT_EQ(loaded(b, 0), R"({"data":"changed elsewhere","timestamp":4})");
}

}  // namespace
}  // namespace fw::library
