/*
 * Runs real saves in a temporary library and compares the files byte by byte. The fixture points
 * the library variable at a fresh directory and fixes the time zone, so folder names and metadata
 * are the same on any machine. One test follows two saves within the same second, the other checks
 * what refused saves return and leave on disk.
 */
#include "capture/screenshot_bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace fw::capture {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps zero bytes and line breaks as they are. A file that can't be opened reads as
// an empty string, so a missing file shows up as a mismatch.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Changes the environment of the whole process, so these tests must not run side by side in one
// process. The library variable is removed after each test; TZ stays at UTC.
class BundleTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be writable and end in six X
    // characters.
    char pattern[] = "/tmp/fw-bundle-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("FRAMEWELL_LIBRARY_ROOT", root_.c_str(), 1);
    setenv("TZ", "UTC", 1);
    // Makes the new TZ take effect for the local time the bundle name is built from.
    tzset();
  }
  void TearDown() override {
    unsetenv("FRAMEWELL_LIBRARY_ROOT");
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(BundleTest, WritesImagesAndExactMetadata) {
  BundleRequest request;
  request.primary = "data:image/png;base64,AAEC";
  request.primary_width = 640;
  request.primary_height = 480;
  // The first extra has no height, the second a negative width and a fractional height. All three
  // must be stored as 0 without failing the save.
  request.extras = {*json::parse(R"({"data":"AwQ=","width":640})"), *json::parse(R"({"data":"BQ==","width":-5,"height":12.5})")};
  request.source_areas = json::Value::array();
  request.recording_area = *json::parse(R"({"x":1,"y":2})");
  request.cursor_union_box = nullptr;
  const std::time_t now = 1741356309;  // 2025-03-07 14:05:09 UTC
  auto answer = write_screenshot_bundle(request, now);
  ASSERT_TRUE(answer) << answer.error();
  const fs::path bundle = root_ / "Screenshot Projects" / "Screenshot 2025-03-07 14-05-09.framewell";
  EXPECT_EQ(json::write(*answer), json::write(json::OrderedValue{{"bundlePath", bundle.string()},
                                                                 {"imagePath", (bundle / "screenshot/screenshot.png").string()}}));
  // The length is given because the data starts with a zero byte, which would end a plain C string
  // at once.
  EXPECT_EQ(read(bundle / "screenshot/screenshot.png"), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(read(bundle / "screenshot/screenshot-1.png"), "\x03\x04");
  EXPECT_EQ(read(bundle / "screenshot/screenshot-2.png"), "\x05");
  EXPECT_EQ(read(bundle / "screenshot/metadata.json"),
            "{\n"
            "  \"cursor_union_box\": null,\n"
            "  \"extra_images\": [\n"
            "    {\n      \"height\": 0,\n      \"image_file\": \"screenshot-1.png\",\n      \"width\": 640\n    },\n"
            "    {\n      \"height\": 0,\n      \"image_file\": \"screenshot-2.png\",\n      \"width\": 0\n    }\n"
            "  ],\n"
            "  \"height\": 480,\n"
            "  \"image_file\": \"screenshot.png\",\n"
            "  \"kind\": \"screenshot\",\n"
            "  \"recording_area\": {\n    \"x\": 1,\n    \"y\": 2\n  },\n"
            "  \"source_areas\": [],\n"
            "  \"timestamp\": \"2025-03-07 14-05-09\",\n"
            "  \"version\": \"0.2.0\",\n"
            "  \"width\": 640\n"
            "}");

  // A second save in the same second gets its own folder; the first stays as it was.
  request.primary = "Bw==";
  // The same `now` forces the name clash. The timestamp in the metadata stays equal, as only the
  // folder name gets the "(2)".
  auto second = write_screenshot_bundle(request, now);
  ASSERT_TRUE(second) << second.error();
  const fs::path next = root_ / "Screenshot Projects" / "Screenshot 2025-03-07 14-05-09 (2).framewell";
  EXPECT_EQ((*second)["bundlePath"], next.string());
  EXPECT_EQ(read(next / "screenshot/screenshot.png"), "\x07");
  EXPECT_EQ(read(bundle / "screenshot/screenshot.png"), std::string("\x00\x01\x02", 3));
  EXPECT_NE(read(next / "screenshot/metadata.json").find("\"timestamp\": \"2025-03-07 14-05-09\""), std::string::npos);
}

// A save refused for its input leaves no folder behind, whichever image is at fault.
TEST_F(BundleTest, RefusedSavesLeaveNoFolder) {
  BundleRequest request;
  request.primary = "AAEC";
  // A JSON string instead of an object, so the check on the extra's shape fails before any
  // decoding of it.
  request.extras = {json::Value("plain")};
  auto refused = write_screenshot_bundle(request, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "extras[0].data missing");
  // The first extra decodes and the second does not, which shows that a late failure still comes
  // before the folder is claimed.
  request.extras = {*json::parse(R"({"data":"AA=="})"), *json::parse(R"({"data":"A"})")};
  auto undecodable = write_screenshot_bundle(request, 0);
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error(), "base64 decode: Invalid input length");
  // The bad extra is still in the request, yet the primary's error is returned because it is
  // decoded first. Offset 1 counts from after the data URL prefix.
  request.primary = "data:image/png;base64,A*==";
  EXPECT_EQ(write_screenshot_bundle(request, 0).error(), "base64 decode: Invalid symbol 42, offset 1.");
  const fs::path library = root_ / "Screenshot Projects";
  // The library folder itself exists, since it is created before the input is looked at; only
  // bundle folders must be absent.
  ASSERT_TRUE(fs::is_directory(library));
  EXPECT_TRUE(fs::is_empty(library)) << "a refused save claimed a bundle folder";
  setenv("FRAMEWELL_LIBRARY_ROOT", "relative/root", 1);
  // The primary is still broken here, so this also shows that the library path is checked before
  // the images.
  EXPECT_EQ(write_screenshot_bundle(request, 0).error(), "FRAMEWELL_LIBRARY_ROOT must be an absolute path");
}

}  // namespace
}  // namespace fw::capture
