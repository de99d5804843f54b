/*
 * Tests of poster making: the size rule, still images turned into JPEG posters, the choice of
 * poster by what a path names, and a parallel run over many recordings. The still-image tests
 * write real PNG files and decode the posters to compare size and colour. Recordings go through a
 * fake writer, which counts its calls and leaves a few bytes in place of a picture. The fixture
 * points XDG_CACHE_HOME into its own temporary folder, so whatever is found through that variable
 * stays inside the test.
 */
#include "library/capture_posters.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/browser_summary.h"
#include "library/capture_poster.h"
#include "library/image_poster.h"
#include "library/library_test_support.h"
#include "library/poster_image_decode.h"

namespace fw::library {
namespace {

using testing::set_mtime;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

// A PNG of `width` × `height` in the simplified-API `format` (grey, RGBA, 16-bit linear RGB …), every
// sample `value` (alpha, where there is one, 0: a transparent source keeps its colour).
void write_png(const fs::path& file, std::uint32_t width, std::uint32_t height, png_uint_32 format, int value) {
  fs::create_directories(file.parent_path());
  // libpng's simplified API expects a zeroed structure with the version filled in before a write.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  // Bytes per pixel: 1 × 3 for 8-bit RGB, 1 × 4 for RGBA, 2 × 3 for 16-bit linear RGB.
  const std::size_t samples = PNG_IMAGE_SAMPLE_COMPONENT_SIZE(format) * PNG_IMAGE_PIXEL_CHANNELS(format);
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * samples);
  if (PNG_IMAGE_SAMPLE_COMPONENT_SIZE(format) == 2) {
    auto* words = reinterpret_cast<std::uint16_t*>(pixels.data());
    // Multiplying by 257 spreads 0–255 over the full 16 bits: 255 becomes 65535. These samples are
    // linear light, so a middle value would read back changed after conversion to an 8-bit
    // picture, while full white stays 255.
    for (std::size_t i = 0; i < pixels.size() / 2; ++i) words[i] = static_cast<std::uint16_t>(value * 257);
  } else {
    std::fill(pixels.begin(), pixels.end(), static_cast<std::uint8_t>(value));
    if (format & PNG_FORMAT_FLAG_ALPHA) {
      // Starting at 3 and stepping by 4 fits four-channel pixels with alpha last, as in RGBA.
      for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
    }
  }
  // A row stride of 0 means tightly packed rows, and the 0 before it keeps 16-bit samples at 16
  // bits. A failed ASSERT leaves just this helper; the calling test goes on and fails at its own
  // checks.
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr));
}

// The poster's pixels, read back with the JPEG decoder.
RgbPicture read_poster(const std::string& poster) {
  // A poster that cannot be decoded is recorded as a failure and answered as an empty picture, so
  // the caller's size checks fail as well instead of reading a missing value.
  auto picture = decode_poster_source(poster);
  EXPECT_TRUE(picture) << poster;
  return picture.value_or(RgbPicture{});
}

// The variable belongs to the whole process, so it is set before the test body and removed
// afterwards, not put back to an earlier value. Tests of this fixture must not run at the same
// time in one process.
class PosterFolder : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }
  TempFolder root_;
};

// A fake native writer: counts the calls per poster path and writes a small file there.
struct FakeVideoWriter {
  // Guards the map and the list below, because the writer may be called from several worker
  // threads at once.
  std::mutex mutex;
  std::map<std::string, int> calls;
  std::vector<double> seconds;
  std::chrono::milliseconds delay{0};
  // 1 stands for success, and just then does the fake write a poster file; another value plays a
  // failed native write.
  int answer = 1;
  VideoPosterWriter writer() {
    // The lambda captures `this`, so the fake must outlive the writers it hands out. Tests may
    // change `delay` and `answer` after taking one, since both are read at the call.
    return [this](const char* video, const char* poster, std::int32_t width, double at) {
      // The sleep comes before the lock, so that calls on different threads overlap; under the
      // lock they would run one after another.
      std::this_thread::sleep_for(delay);
      {
        std::lock_guard lock(mutex);
        ++calls[poster];
        seconds.push_back(at);
      }
      EXPECT_EQ(width, 640);
      EXPECT_TRUE(fs::exists(video));
      if (answer == 1) write_file(poster, "jpeg");
      return answer;
    };
  }
};

TEST(ImagePoster, SizesAreExactly640Wide) {
  // The height is source height × 640 / width, rounded: 1280×721 gives 360.5 and so 361. 6400×1
  // gives 0.1, which is raised to 1 so that the poster still has a row. Small sources are
  // enlarged: 320×200 becomes 640×400.
  const struct {
    std::uint32_t width, height, poster_width, poster_height;
  } cases[] = {
      {320, 200, 640, 400}, {1280, 721, 640, 361}, {640, 1, 640, 1}, {6400, 1, 640, 1}, {1, 1, 640, 640},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_poster_size(c.width, c.height), std::make_pair(c.poster_width, c.poster_height))
        << c.width << "x" << c.height;
  }
}

// Real PNG sources of several kinds give 640-wide RGB JPEG posters of the source's colour.
TEST_F(PosterFolder, ImagePostersFromEveryPixelKind) {
  // The poster height follows from the source size, for example 80 × 640 / 160 = 320 for
  // "deep.png". "odd.PNG" also covers an upper-case extension, and "alpha.png" expects the stored
  // 120 although its pixels are fully transparent.
  const struct {
    const char* name;
    std::uint32_t width, height;
    png_uint_32 format;
    int value;
    std::uint32_t poster_height;
  } cases[] = {
      {"rgb.png", 320, 200, PNG_FORMAT_RGB, 200, 400},
      {"odd.PNG", 1280, 721, PNG_FORMAT_RGB, 90, 361},
      {"grey.png", 100, 50, PNG_FORMAT_GRAY, 150, 320},
      {"alpha.png", 64, 64, PNG_FORMAT_RGBA, 120, 640},
      {"deep.png", 160, 80, PNG_FORMAT_RGB | PNG_FORMAT_FLAG_LINEAR, 255, 320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = root_ / c.name;
    write_png(source, c.width, c.height, c.format, c.value);
    auto poster = write_image_poster(source, root_ / "posters" / (std::string(c.name) + ".jpg"));
    ASSERT_TRUE(poster);
    const RgbPicture picture = read_poster(*poster);
    EXPECT_EQ(picture.width, 640u);
    EXPECT_EQ(picture.height, c.poster_height);
    // Stops the case before the index below could reach into an empty buffer.
    ASSERT_FALSE(picture.rgb.empty());
    // Index of the middle pixel's first byte at three bytes a pixel: for 640×400 it is (200 × 640
    // + 320) × 3 = 384960.
    const std::size_t middle = (std::size_t{picture.height / 2} * picture.width + picture.width / 2) * 3;
    // JPEG is lossy, hence the margin of 3. A grey source must give its value in all three
    // channels.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(picture.rgb[middle + k], c.value, 3) << "channel " << k;
  }
  // Three ways to get no poster: no source, a source whose content does not decode, and a good PNG
  // under an unsupported extension.
  EXPECT_FALSE(write_image_poster(root_ / "missing.png", root_ / "posters" / "missing.jpg"));
  write_file(root_ / "broken.png", "not a png");
  EXPECT_FALSE(write_image_poster(root_ / "broken.png", root_ / "posters" / "broken.jpg"));
  write_png(root_ / "picture.bmp", 8, 8, PNG_FORMAT_RGB, 10);  // a PNG under a name no decoder takes
  EXPECT_FALSE(write_image_poster(root_ / "picture.bmp", root_ / "posters" / "bmp.jpg"));
  // A failed attempt must not leave a file that a later call could take for a finished poster.
  EXPECT_EQ(testing::names_in(root_ / "posters").count("broken.jpg"), 0u);
}

// A poster older than its source is made again; one of exactly the source's time is reused.
TEST_F(PosterFolder, ImagePosterReuseByModificationTime) {
  const fs::path source = root_ / "shot.png", poster = root_ / "shot.jpg";
  write_png(source, 32, 32, PNG_FORMAT_RGB, 40);
  ASSERT_TRUE(set_mtime(source, 1'700'000'000, 500));
  // Text that is no JPEG, so that the content afterwards tells reuse from remaking.
  write_file(poster, "stale");
  ASSERT_TRUE(set_mtime(poster, 1'700'000'000, 500));
  EXPECT_EQ(write_image_poster(source, poster), poster.string());
  EXPECT_EQ(testing::read_file(poster), "stale");  // equal: reused

  // The two times now differ in the finer part alone; a comparison of whole seconds would still
  // reuse the poster.
  ASSERT_TRUE(set_mtime(poster, 1'700'000'000, 499));
  EXPECT_EQ(write_image_poster(source, poster), poster.string());
  EXPECT_EQ(read_poster(poster.string()).width, 640u);  // older: remade
}

// The kind of poster by what the path names, in order.
TEST_F(PosterFolder, KindChoice) {
  const fs::path recording = root_ / "rec.framewell";
  write_file(recording / "recording" / "metadata.json", R"({"video_file":"clip.mp4","duration_ms":8000})");
  write_file(recording / "recording" / "clip.mp4", "video");
  write_file(recording / "screenshot" / "metadata.json", "{}");  // recording wins

  // The recording's metadata does not parse. The good screenshot beside it must not be used
  // instead, so no poster is expected.
  const fs::path broken = root_ / "broken.framewell";
  write_file(broken / "recording" / "metadata.json", "{");
  write_file(broken / "recording" / "recording.mp4", "video");
  write_file(broken / "screenshot" / "metadata.json", "{}");
  write_png(broken / "screenshot" / "screenshot.png", 8, 8, PNG_FORMAT_RGB, 1);

  // The metadata parses, but there is no video file to take a picture from.
  const fs::path no_video = root_ / "novideo.framewell";
  write_file(no_video / "recording" / "metadata.json", "{}");

  // An "image_file" that is not a string is ignored, and the default "screenshot.png" is used.
  const fs::path shot_default = root_ / "shot.framewell";
  write_file(shot_default / "screenshot" / "metadata.json", R"({"image_file":7})");
  write_png(shot_default / "screenshot" / "screenshot.png", 16, 8, PNG_FORMAT_RGB, 50);

  const fs::path shot_named = root_ / "named.framewell";
  write_file(shot_named / "screenshot" / "metadata.json", R"({"image_file":"window.png"})");
  write_png(shot_named / "screenshot" / "window.png", 16, 8, PNG_FORMAT_RGB, 50);

  const fs::path shot_missing = root_ / "lost.framewell";
  write_file(shot_missing / "screenshot" / "metadata.json", "{}");

  fs::create_directories(root_ / "plain");
  write_png(root_ / "loose.png", 10, 10, PNG_FORMAT_RGB, 70);
  write_file(root_ / "loose.mp4", "a video is no image");

  // Built from the same metadata as the bundle's file, so the expected poster path and the start
  // time below come from the library's own rules rather than from copied constants.
  const BrowserMedia media = browser_media_for_bundle(recording.string(), *json::parse(R"({"video_file":"clip.mp4","duration_ms":8000})"));
  const struct {
    std::string path;
    std::optional<std::string> poster;
  } cases[] = {
      {recording.string(), browser_poster_path(recording.string(), media).string()},
      {broken.string(), std::nullopt},
      {no_video.string(), std::nullopt},
      {shot_default.string(), (shot_default / "screenshot" / "poster.jpg").string()},
      {shot_named.string(), (shot_named / "screenshot" / "poster.jpg").string()},
      {shot_missing.string(), std::nullopt},
      {(root_ / "plain").string(), std::nullopt},
      {(root_ / "loose.png").string(), capture_poster_path((root_ / "loose.png").string())->string()},
      {(root_ / "loose.mp4").string(), std::nullopt},
      {(root_ / "nothing.png").string(), std::nullopt},
  };
  // One fake serves all ten cases, so its totals show which of them reached the native writer.
  FakeVideoWriter fake;
  for (const auto& c : cases) {
    EXPECT_EQ(generate_capture_poster(c.path, fake.writer()), c.poster) << c.path;
  }
  // Just the good recording needs the native writer; screenshots and loose images are handled
  // without it.
  EXPECT_EQ(fake.calls.size(), 1u);
  ASSERT_EQ(fake.seconds.size(), 1u);
  // The picture is taken at the start time of the recording's media, not at a fixed second.
  EXPECT_DOUBLE_EQ(fake.seconds[0], media.start);
  // A recording poster that exists is answered at once; a failed native write is no poster.
  EXPECT_EQ(generate_capture_poster(recording.string(), fake.writer()), cases[0].poster);
  EXPECT_EQ(fake.calls.size(), 1u);
  // Without the removal the existing poster would be answered at once and the failing writer would
  // not be reached.
  fs::remove(*cases[0].poster);
  fake.answer = 0;
  EXPECT_EQ(generate_capture_poster(recording.string(), fake.writer()), std::nullopt);
  // Two spellings of one loose file: two posters.
  EXPECT_NE(capture_poster_path((root_ / "loose.png").string()), capture_poster_path(root_.path().string() + "//loose.png"));
}

// Workers: order kept, a path given twice answered twice but made once, every event before the answer.
TEST_F(PosterFolder, WorkersKeepOrderAndMakeEachPosterOnce) {
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    const fs::path bundle = root_ / ("b" + std::to_string(i) + ".framewell");
    write_file(bundle / "recording" / "metadata.json", "{}");
    write_file(bundle / "recording" / "recording.mp4", "video " + std::to_string(i));
    paths.push_back(bundle.string());
  }
  // Entry 6 repeats entry 2 and entry 7 names nothing, so the eight inputs hold six different
  // recordings.
  paths.push_back(paths[2]);
  paths.push_back((root_ / "nothing").string());
  FakeVideoWriter fake;
  // The delay keeps the first job for a poster running long enough for the repeated path to arrive
  // meanwhile.
  fake.delay = std::chrono::milliseconds(20);
  // Both callbacks may run on worker threads, so one lock covers the two vectors they fill.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> allowed;
  auto answer = ensure_recording_posters(
      paths,
      [&](const fs::path& p) -> std::expected<void, std::string> {
        std::lock_guard lock(mutex);
        allowed.push_back(p.string());
        return {};
      },
      [&](std::string_view event, const json::OrderedValue& payload) -> std::expected<void, std::string> {
        EXPECT_EQ(event, "capture-poster-ready");
        std::lock_guard lock(mutex);
        events.emplace_back(payload.at("path").get<std::string>(), payload.at("poster").get<std::string>());
        return {};
      },
      fake.writer());
  // Must hold before the answers are indexed below.
  ASSERT_EQ(answer.size(), paths.size());
  for (std::size_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(answer[i]) << i;
    EXPECT_TRUE(answer[i]->starts_with(paths[i] + "/.cache/browser-posters/")) << *answer[i];
  }
  EXPECT_EQ(answer[6], answer[2]);
  EXPECT_EQ(answer[7], std::nullopt);
  // Eight paths less the one without a poster: the repeated path gets an event of its own.
  EXPECT_EQ(events.size(), 7u);  // every event was sent before the answer came back
  EXPECT_EQ(allowed.size(), 7u);
  // Seven events but six writer calls: the repeat shares the poster made for its twin.
  EXPECT_EQ(fake.calls.size(), 6u);
  for (const auto& [poster, count] : fake.calls) EXPECT_EQ(count, 1) << poster;

  // With no paths the answer is empty, and the empty callbacks passed here must not be called.
  EXPECT_TRUE(ensure_recording_posters({}, {}, {}, fake.writer()).empty());
}

}  // namespace
}  // namespace fw::library
