/*
 * Tests the library scan at three levels: the metadata readers on JSON literals, `scan_library` on
 * a fixture library built in a temporary folder, and `latest_edit_time` on single paths. The
 * fixture mixes entries that must be listed with near misses that must not. Modification times are
 * set by hand so that expected values can be written out, while birth times are taken from the
 * scanned items.
 */
#include "library/library_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "export/byte_sink.h"
#include "export/image_encoding.h"
#include "library/browser_summary.h"
#include "library/capture_poster.h"
#include "library/library_test_support.h"

namespace fw::library {
namespace {

using testing::set_mtime;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

// A real image file of `width` × `height` pixels in `format`.
void write_image(const fs::path& file, exports::ImageFormat format, std::uint32_t width, std::uint32_t height) {
  // The scan looks at the size in the header, so flat pixels will do. An ASSERT in here returns
  // from this helper alone: a failed encode fails the test, but the caller goes on without the
  // file.
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 200);
  exports::ByteVectorSink sink;
  const exports::RgbaImage image{rgba, width, height};
  if (format == exports::ImageFormat::png) ASSERT_TRUE(exports::encode_snapshot_png(image, {}, sink));
  if (format == exports::ImageFormat::webp) ASSERT_TRUE(exports::encode_snapshot_webp(image, {}, sink));
  if (format == exports::ImageFormat::jpeg) {
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3, 200);
    ASSERT_TRUE(exports::encode_snapshot_jpeg(rgb, width, height, {}, 90, sink));
  }
  write_file(file, std::string(sink.bytes.begin(), sink.bytes.end()));
}

TEST(LibraryScan, MetadataClamps) {
  // Covers both ends of the clamp, truncation, and the cases that count as no number: text, an
  // absent key and a document that is an array.
  const std::pair<const char*, std::uint32_t> widths[] = {
      {R"({"width": -5})", 0}, {R"({"width": 1e12})", 4294967295u}, {R"({"width": 1919.7})", 1919},
      {R"({"width": "12"})", 0}, {R"({})", 0}, {R"([1])", 0}, {R"({"width": 4294967295})", 4294967295u},
  };
  for (const auto& [metadata, width] : widths) EXPECT_EQ(clamped_dimension(*json::parse(metadata), "width"), width) << metadata;
  // " Left " and "Left" become one after trimming, the no-break space trims to nothing, and 5 is
  // no text. The bare "Right" is skipped because it is not an object, so the "Right" in the result
  // comes from the entry after it. "left" stays apart: case counts.
  const auto names = source_names(*json::parse(
      R"({"source_areas": [{"name": " Left "}, {"name": "Left"}, {"name": "\u00a0 "}, {"name": 5}, "Right",
                           {"name": "Right"}, {"name": "left"}]})"));
  EXPECT_EQ(names, (std::vector<std::string>{"Left", "Right", "left"}));
  EXPECT_TRUE(source_names(*json::parse(R"({"source_areas": {"name": "x"}})")).empty());
}

// A fixture library scanned whole: what is listed, each kind's fields, the key order and the order.
TEST(LibraryScan, ScansAFixtureLibrary) {
  // The library root and the cache directory are redirected into this folder before anything is
  // scanned. The variables hold for the whole process, which is why the test unsets them at its
  // end.
  TempFolder root;
  ::setenv("FRAMEWELL_LIBRARY_ROOT", root.path().c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  const fs::path projects = root / "Projects", shots = root / "Screenshot Projects", images = root / "Images";

  const fs::path rec = projects / "Take A.framewell";
  write_file(rec / "recording/metadata.json",
             R"({"width": 1919.7, "height": -3, "duration_ms": 2500, "video_file": "screen.mp4",
                 "source_areas": [{"name": " Main "}, {"name": "Main"}, {"name": "Side"}]})");
  write_file(rec / "recording/screen.mp4", "12345678");
  // This save decides the preview: its 120 frames come out as the 2.0 seconds expected below, at
  // 60 frames a second, and not as the 2.5 seconds of the metadata.
  write_file(rec / "saves/10.json", R"({"data": {"overlays": [{"type": "video", "durationInFrames": 120,
      "src": ")" + (rec / "recording/screen.mp4").string() + R"("}]}, "timestamp": 10})");
  write_file(rec / "saves/notes.txt", "x");
  write_file(rec / "saves/old.JSON", "{}");
  ASSERT_TRUE(set_mtime(rec / "saves/10.json", 1700000000, 500000000));
  // This file and the next are newer than the save but have no save name; counting either would
  // turn the expected `edited_at` of 1700000000.5 into 1800000000.
  ASSERT_TRUE(set_mtime(rec / "saves/notes.txt", 1800000000, 0));
  ASSERT_TRUE(set_mtime(rec / "saves/old.JSON", 1800000000, 0));
  // The poster path takes the bundle's media as input, so this has to follow the save that shapes
  // that media.
  const BrowserMedia media = browser_media_for_bundle(rec.string(), *json::parse("{}"));
  write_file(browser_poster_path(rec.string(), media), "jpeg");

  // Valid JSON is enough to be listed, here with default values. The five entries after it must
  // stay out: broken JSON, no metadata, a plain file, a name with nothing before the extension,
  // and an upper-case extension.
  write_file(projects / "Take B.framewell/recording/metadata.json", "[1]");
  write_file(projects / "Broken.framewell/recording/metadata.json", "{");
  fs::create_directories(projects / "NoMeta.framewell/recording");
  write_file(projects / "file.framewell", "x");
  write_file(projects / ".framewell/recording/metadata.json", "{}");
  write_file(projects / "Upper.FRAMEWELL/recording/metadata.json", "{}");

  write_file(shots / "Shot 1.framewell/screenshot/metadata.json", R"({"image_file": "missing.png", "width": 64})");
  ASSERT_TRUE(set_mtime(shots / "Shot 1.framewell/screenshot/metadata.json", 1700000100, 0));
  write_image(shots / "Shot 2.framewell/screenshot/screenshot.png", exports::ImageFormat::png, 4, 3);
  write_file(shots / "Shot 2.framewell/screenshot/metadata.json", R"({"width": 4, "height": 3})");
  write_file(shots / "Shot 2.framewell/screenshot/poster.jpg", "jpeg");

  write_image(images / "photo.PNG", exports::ImageFormat::png, 7, 5);
  write_image(images / "pic.jpg", exports::ImageFormat::jpeg, 9, 4);
  write_image(images / "pic.webp", exports::ImageFormat::webp, 3, 2);
  // Right extension, unreadable header: listed with width 0. The four entries after it must be
  // missing from the result: an exported snapshot, an unsupported type, a name that is nothing but
  // an extension, and a folder.
  write_file(images / "broken.png", "not a png");
  write_file(images / "snapshot_2024-05-01.png", "x");
  write_file(images / "photo.gif", "x");
  write_file(images / ".png", "x");
  fs::create_directories(images / "folder.png");
  ASSERT_TRUE(set_mtime(images / "photo.PNG", 1700000200, 250000000));
  write_file(*capture_poster_path((images / "photo.PNG").string()), "jpeg");

  std::vector<std::string> allowed;
  const std::vector<LibraryItem> items = scan_library([&allowed](const fs::path& path) -> std::expected<void, std::string> {
    allowed.push_back(path.string());
    return {};
  });
  std::map<std::string, const LibraryItem*> by_name;
  for (const LibraryItem& item : items) by_name[item.name] = &item;
  std::vector<std::string> names;
  for (const auto& [name, item] : by_name) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Shot 1", "Shot 2", "Take A", "Take B", "broken.png", "photo.PNG",
                                             "pic.jpg", "pic.webp"}));
  // The map folds items of equal name into one, so the count is checked on the vector.
  ASSERT_EQ(items.size(), 8u);

  // Newest first by birth time; equal times keep the passes' order.
  const auto pass = [](const LibraryItem& item) { return item.item_type == "recording" ? 0 : item.source_names.empty() && !fs::is_directory(item.path) ? 2 : 1; };
  // Birth times in the fixture may or may not coincide, so the order of the passes is checked just
  // for neighbours with equal times. `pass` tells a loose image from a screenshot bundle by its
  // path not being a folder.
  for (std::size_t i = 1; i < items.size(); ++i) {
    EXPECT_GE(items[i - 1].created_at, items[i].created_at);
    if (items[i - 1].created_at == items[i].created_at) EXPECT_LE(pass(items[i - 1]), pass(items[i]));
  }

  const LibraryItem& take = *by_name["Take A"];
  // Comparing the written text also pins the order of the keys. The size 8 is the length of
  // "12345678".
  EXPECT_EQ(json::write(library_item_json(take)),
            R"({"item_type":"recording","name":"Take A","path":")" + rec.string() + R"(","thumbnail_path":")" +
                (rec / "recording/screen.mp4").string() + R"(","poster_path":")" +
                browser_poster_path(rec.string(), media).string() + R"(","source_names":["Main","Side"],)"
                R"("width":1919,"height":0,"duration_secs":2.0,"preview_start_secs":0.0,"preview_end_secs":2.0,)"
                R"("preview_speed":1.0,"edited":true,"created_at":)" + std::to_string(take.created_at) +
                R"(,"edited_at":1700000000.5,"file_size":8})");
  std::sort(allowed.begin(), allowed.end());
  // Take B's video is missing, yet its path is passed to the callback; its poster, missing as
  // well, is not. Screenshots and loose images add nothing here. Both lists are sorted because
  // folder listing order is not fixed.
  std::vector<std::string> expected_allowed{(rec / "recording/screen.mp4").string(),
                                            browser_poster_path(rec.string(), media).string(),
                                            (projects / "Take B.framewell/recording/recording.mp4").string()};
  std::sort(expected_allowed.begin(), expected_allowed.end());
  EXPECT_EQ(allowed, expected_allowed);
  const LibraryItem& plain = *by_name["Take B"];
  EXPECT_EQ(plain.width, 0u);
  EXPECT_EQ(plain.thumbnail_path, std::nullopt);
  EXPECT_EQ(plain.poster_path, std::nullopt);
  EXPECT_EQ(plain.edited_at, static_cast<double>(plain.created_at));
  EXPECT_EQ(plain.preview_end_secs, 0.0);

  const LibraryItem& shot = *by_name["Shot 1"];
  EXPECT_EQ(shot.item_type, "screenshot");
  EXPECT_EQ(shot.width, 64u);
  EXPECT_EQ(shot.thumbnail_path, std::nullopt);
  EXPECT_EQ(shot.file_size, 0u);
  EXPECT_EQ(shot.edited_at, 1700000100.0);
  EXPECT_EQ(by_name["Shot 2"]->poster_path, (shots / "Shot 2.framewell/screenshot/poster.jpg").string());
  EXPECT_EQ(by_name["Shot 2"]->thumbnail_path, (shots / "Shot 2.framewell/screenshot/screenshot.png").string());

  const LibraryItem& photo = *by_name["photo.PNG"];
  EXPECT_EQ(json::write(library_item_json(photo)),
            R"({"item_type":"screenshot","name":"photo.PNG","path":")" + (images / "photo.PNG").string() +
                R"(","thumbnail_path":")" + (images / "photo.PNG").string() + R"(","poster_path":")" +
                capture_poster_path((images / "photo.PNG").string())->string() +
                R"(","source_names":[],"width":7,"height":5,"duration_secs":0.0,"preview_start_secs":0.0,)"
                R"("preview_end_secs":0.0,"preview_speed":1.0,"edited":false,"created_at":)" +
                std::to_string(photo.created_at) + R"(,"edited_at":1700000200.25,"file_size":)" +
                std::to_string(fs::file_size(images / "photo.PNG")) + "}");
  EXPECT_EQ(by_name["pic.jpg"]->width, 9u);
  EXPECT_EQ(by_name["pic.jpg"]->height, 4u);
  EXPECT_EQ(by_name["pic.webp"]->width, 3u);
  EXPECT_EQ(by_name["pic.webp"]->height, 2u);
  EXPECT_EQ(by_name["broken.png"]->width, 0u);
  EXPECT_EQ(by_name["pic.jpg"]->poster_path, std::nullopt);

  ::setenv("FRAMEWELL_LIBRARY_ROOT", "relative/root", 1);
  // A relative root gives an empty result, not an error, even though the fixture is still on disk.
  EXPECT_TRUE(scan_library({}).empty());
  ::unsetenv("FRAMEWELL_LIBRARY_ROOT");
  ::unsetenv("XDG_CACHE_HOME");
}

// A file's own modification time; a bundle's newest save or screenshot metadata; else its birth time.
TEST(LibraryScan, LatestEditTime) {
  TempFolder root;
  write_file(root / "image.png", "x");
  ASSERT_TRUE(set_mtime(root / "image.png", 1700000000, 100000000));
  EXPECT_EQ(latest_edit_time(root / "image.png", 5), 1700000000.1);
  ASSERT_TRUE(set_mtime(root / "image.png", -100, 0));
  // A time before the epoch counts as none, hence the fallback to the 5 passed in.
  EXPECT_EQ(latest_edit_time(root / "image.png", 5), 5.0);
  fs::create_directories(root / "b.framewell");
  EXPECT_EQ(latest_edit_time(root / "b.framewell", 7), 7.0);
  write_file(root / "b.framewell/saves/1.json", "{}");
  write_file(root / "b.framewell/saves/state.JSON", "{}");
  write_file(root / "b.framewell/screenshot/metadata.json", "{}");
  ASSERT_TRUE(set_mtime(root / "b.framewell/saves/1.json", 1700000000, 0));
  // The newest time goes to a file whose upper-case extension makes it no save, so it must not
  // win.
  ASSERT_TRUE(set_mtime(root / "b.framewell/saves/state.JSON", 1900000000, 0));
  ASSERT_TRUE(set_mtime(root / "b.framewell/screenshot/metadata.json", 1600000000, 0));
  // The save beats the older screenshot metadata; once that is moved to 1800000000, it wins in
  // turn.
  EXPECT_EQ(latest_edit_time(root / "b.framewell", 7), 1700000000.0);
  ASSERT_TRUE(set_mtime(root / "b.framewell/screenshot/metadata.json", 1800000000, 0));
  EXPECT_EQ(latest_edit_time(root / "b.framewell", 7), 1800000000.0);
}

}  // namespace
}  // namespace fw::library
