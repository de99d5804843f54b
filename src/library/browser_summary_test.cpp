#include "library/browser_summary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "library/library_test_support.h"

namespace fw::library {
namespace {

using testing::read_file;
using testing::set_mtime;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

std::string save_with_source(const std::string& source, int frames = 60) {
  return R"({"data": {"overlays": [{"type": "video", "durationInFrames": )" + std::to_string(frames) +
         R"(, "src": ")" + source + R"("}]}, "timestamp": 1})";
}

const json::Value kMetadata = *json::parse(R"({"duration_ms": 4000})");

// The saves that count, which is the newest, and what a bundle without saves answers.
TEST(BrowserSummary, NewestSaveByNumber) {
  TempFolder root;
  const std::string b = (root / "b.framewell").string();
  fs::create_directories(b);
  BrowserMedia media = browser_media_for_bundle(b, kMetadata);
  EXPECT_EQ(media, default_browser_media(b, kMetadata));
  EXPECT_FALSE(fs::exists(root / "b.framewell/.cache"));

  write_file(root / "b.framewell/saves/100.json", save_with_source("/100.mp4"));
  write_file(root / "b.framewell/saves/250.json", save_with_source("/250.mp4"));
  write_file(root / "b.framewell/saves/100-1.json", save_with_source("/100-1.mp4"));
  write_file(root / "b.framewell/saves/notes.json", save_with_source("/notes.mp4"));
  write_file(root / "b.framewell/saves/999.JSON", save_with_source("/upper.mp4"));
  EXPECT_EQ(browser_media_for_bundle(b, kMetadata).source, "/250.mp4");

  // A newest save that does not parse: the next older one, under a key that names the broken one.
  write_file(root / "b.framewell/saves/300.json", "{");
  EXPECT_EQ(browser_media_for_bundle(b, kMetadata).source, "/250.mp4");
  auto cached = read_summary_cache(read_file(root / "b.framewell/.cache/browser-summary.json"));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->first, "v1:" + b + ":" + b + "/saves/300.json:" + file_fingerprint(root / "b.framewell/saves/300.json"));

  // No save that parses: the default, and the cache stays as it was.
  for (const char* name : {"100.json", "250.json", "100-1.json", "notes.json"}) fs::remove(root / "b.framewell/saves" / name);
  const std::string before = read_file(root / "b.framewell/.cache/browser-summary.json");
  write_file(root / "b.framewell/saves/301.json", "[");
  EXPECT_EQ(browser_media_for_bundle(b, kMetadata), default_browser_media(b, kMetadata));
  EXPECT_EQ(read_file(root / "b.framewell/.cache/browser-summary.json"), before);
}

// A lookup whose key matches reads no save; a new save or a moved bundle evaluates again; the
// recording's metadata is not part of the key.
TEST(BrowserSummary, CacheWrittenHitAndRenewed) {
  TempFolder root;
  const std::string b = (root / "b.framewell").string();
  write_file(root / "b.framewell/saves/1.json", save_with_source("/first.mp4"));
  const BrowserMedia first = browser_media_for_bundle(b, kMetadata);
  EXPECT_EQ(first.source, "/first.mp4");
  const fs::path cache = root / "b.framewell/.cache/browser-summary.json";
  const std::string key = "v1:" + b + ":" + b + "/saves/1.json:" + file_fingerprint(root / "b.framewell/saves/1.json");
  EXPECT_EQ(read_file(cache), "[" + json::write(json::Value(key)) +
                                  R"(,{"source":"/first.mp4","start":0.0,"end":1.0,"speed":1.0,"duration":1.0,"edited":true}])");
  for (const auto& entry : fs::directory_iterator(root / "b.framewell/.cache")) EXPECT_EQ(entry.path(), cache);

  // A stored value under the same key is answered as it is: the save is not read.
  write_file(cache, "[" + json::write(json::Value(key)) +
                        R"(,{"source":"/stored.mp4","start":1,"end":2,"speed":3,"duration":4,"edited":false}])");
  EXPECT_EQ(browser_media_for_bundle(b, *json::parse(R"({"duration_ms": 99000})")),
            (BrowserMedia{"/stored.mp4", 1, 2, 3, 4, false}));

  write_file(root / "b.framewell/saves/2.json", save_with_source("/second.mp4"));
  EXPECT_EQ(browser_media_for_bundle(b, kMetadata).source, "/second.mp4");
  // The same bundle under another spelling is another key.
  EXPECT_EQ(browser_media_for_bundle((root / "b.framewell/.").string(), kMetadata).source, "/second.mp4");
  EXPECT_NE(read_file(cache).find("/b.framewell/.:"), std::string::npos);

  // A save without overlays gives the default, and that is cached too.
  write_file(root / "b.framewell/saves/3.json", R"({"data": {}})");
  EXPECT_EQ(browser_media_for_bundle(b, kMetadata), default_browser_media(b, kMetadata));
  EXPECT_NE(read_file(cache).find("\"edited\":false"), std::string::npos);
}

// The cache file is read strictly: every refusal is a miss.
TEST(BrowserSummary, CacheReaderRefusals) {
  const std::string fields = R"("source":"/s.mp4","start":0,"end":1.5,"speed":1,"duration":2,"edited":true)";
  const auto read = [](const std::string& text) { return read_summary_cache(text).has_value(); };
  EXPECT_TRUE(read(R"(["k",{)" + fields + "}]"));
  EXPECT_TRUE(read(R"(  [ "k" , {"edited":true,"duration":2,"speed":1,"end":1.5,"start":0,"source":"/s.mp4","x":{"a":1,"a":2}} ]  )"));
  const std::string refused[] = {
      R"(["k",{)" + fields + "}] x",
      R"(["k",{)" + fields + "}],",
      R"(["k",{)" + fields + R"(,"start":3}])",
      R"(["k",{)" + fields + "},1]",
      R"(["k"])",
      R"({"k":{}})",
      R"([1,{)" + fields + "}]",
      R"(["k",{"source":"/s.mp4","start":0,"end":1.5,"speed":1,"duration":2}])",
      R"(["k",{"source":"/s.mp4","start":"0","end":1.5,"speed":1,"duration":2,"edited":true}])",
      R"(["k",{"source":"/s.mp4","start":0,"end":1.5,"speed":1,"duration":2,"edited":1}])",
      R"(["k",{"source":5,"start":0,"end":1.5,"speed":1,"duration":2,"edited":true}])",
      "",
  };
  for (const std::string& text : refused) EXPECT_FALSE(read(text)) << text;
  auto media = read_summary_cache(R"(["k",{)" + fields + "}]");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->second, (BrowserMedia{"/s.mp4", 0, 1.5, 1, 2, true}));
}

// "<size>:<seconds>.<9-digit ns>"; a poster name follows the source's content and the start only.
TEST(BrowserSummary, FingerprintAndPosterName) {
  TempFolder root;
  write_file(root / "v.mp4", "12345");
  ASSERT_TRUE(set_mtime(root / "v.mp4", 1700000000, 5));
  EXPECT_EQ(file_fingerprint(root / "v.mp4"), "5:1700000000.000000005");
  ASSERT_TRUE(set_mtime(root / "v.mp4", -10, 0));
  EXPECT_EQ(file_fingerprint(root / "v.mp4"), "5:-");
  EXPECT_EQ(file_fingerprint(root / "none.mp4"), "");
  ASSERT_TRUE(set_mtime(root / "v.mp4", 1700000000, 5));

  const std::string b = (root / "b.framewell").string();
  const BrowserMedia media{root / "v.mp4", 1.5, 3, 1, 3, true};
  const fs::path poster = browser_poster_path(b, media);
  EXPECT_EQ(poster.parent_path(), root / "b.framewell/.cache/browser-posters");
  EXPECT_TRUE(std::regex_match(poster.filename().string(), std::regex("[0-9a-f]{16}\\.jpg")));
  EXPECT_EQ(browser_poster_path(b, BrowserMedia{root.path().string() + "//./v.mp4", 1.5, 9, 2, 9, false}), poster);
  EXPECT_NE(browser_poster_path(b, BrowserMedia{root / "v.mp4", 2.0, 3, 1, 3, true}), poster);
  write_file(root / "v.mp4", "123456");
  ASSERT_TRUE(set_mtime(root / "v.mp4", 1700000000, 5));
  EXPECT_NE(browser_poster_path(b, media), poster);
  EXPECT_FALSE(fs::exists(root / "b.framewell"));
}

}  // namespace
}  // namespace fw::library
