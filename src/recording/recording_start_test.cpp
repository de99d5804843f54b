// The start's bundle folder choice: a failed start's empty leftover is reused, a finished take never.
#include "recording/recording_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "recording/bundle_documents.h"

namespace fw::recording {
namespace {

namespace fs = std::filesystem;

// Every call uses the same timestamp, so all of them compete for one name and the suffix shows
// which folders were passed over.
TEST(RecordingStart, BundleFolderOfTheSecond) {
  char pattern[] = "/tmp/fw-bundle-XXXXXX";
  // "Projects" is deliberately not created, so the first call has to build the whole chain.
  const fs::path projects = fs::path(mkdtemp(pattern)) / "Projects";
  const std::int64_t t = 1'700'000'000'000;
  const std::string base = "Recording " + format_bundle_time(t);
  const auto created = [&] {
    auto bundle = create_bundle_folder(projects, t);
    EXPECT_TRUE(bundle) << bundle.error();
    EXPECT_TRUE(fs::is_directory(*bundle / "recording"));
    return bundle->filename().string();
  };
  EXPECT_EQ(created(), base + ".framewell") << "missing parents are created";
  EXPECT_EQ(created(), base + ".framewell") << "an empty recording folder is a failed start's leftover";
  std::ofstream(projects / (base + ".framewell") / "recording" / "recording.mp4") << "video";
  EXPECT_EQ(created(), base + " (2).framewell") << "a finished take is never reused";
  std::ofstream(projects / (base + " (2).framewell") / "recording" / "recording.mp4") << "video";
  fs::create_directories(projects / (base + " (3).framewell"));  // no recording folder: not ours
  // "(2)" now holds a video and "(3)" has no recording folder, so both are skipped.
  EXPECT_EQ(created(), base + " (4).framewell");
  // The calls that passed over the first bundle must have left its contents alone.
  std::ifstream kept(projects / (base + ".framewell") / "recording" / "recording.mp4");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "video");
  fs::remove_all(projects.parent_path());
}

TEST(RecordingStart, CaptureOffset) {
  // Turns the point into a pair, which EXPECT_EQ can compare.
  const auto offset = [](std::optional<CaptureArea> recorded, std::vector<CaptureArea> extras) {
    auto p = capture_offset(recorded, extras);
    return p ? std::optional(std::pair(p->x, p->y)) : std::nullopt;
  };
  EXPECT_EQ(offset(std::nullopt, {}), std::nullopt);
  EXPECT_EQ(offset(CaptureArea{100, 50, 640, 360}, {}), std::pair(100.0, 50.0));
  // An area from 1900 straddling into the display at 1920 is recorded from 1920.
  EXPECT_EQ(offset(CaptureArea{1920, 0, 620, 400}, {}), std::pair(1920.0, 0.0));
  // x = 40 comes from the second extra area. Its NaN y is ignored, so y is the smaller of 50 and
  // 700.
  EXPECT_EQ(offset(CaptureArea{100, 50, 640, 360}, {{1200, 700, 320, 240}, {40, NAN, 10, 10}}), std::pair(40.0, 50.0));
}

TEST(RecordingStart, DebugCursorFlag) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"ON", true}, {"Yes", true}, {"true", true}, {" true", false}, {"0", false}, {"", false}};
  for (const auto& c : cases) {
    // The last argument overwrites the value left by the previous case.
    setenv("FRAMEWELL_DEBUG_CURSOR", c.value, 1);
    EXPECT_EQ(debug_cursor_enabled(), c.on) << '"' << c.value << '"';
  }
  // Checks the unset variable, a separate path from the empty value above, and leaves the
  // environment clear for other tests.
  unsetenv("FRAMEWELL_DEBUG_CURSOR");
  EXPECT_FALSE(debug_cursor_enabled());
}

}  // namespace
}  // namespace fw::recording
