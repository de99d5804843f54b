/*
 * Exercises the poster writer end to end: clips synthesised with the ffmpeg command line go
 * through framewell_write_video_poster, and the JPEG that comes out is probed and decoded back to
 * RGB so that single pixels can be compared. The clips are made once for the suite in a temporary
 * directory that its tests share, so files written by one test stay visible to the others until
 * the directory is removed. The RGB rotation helper is tested apart from this, on small buffers in
 * memory.
 */
#include "video_poster.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "video_poster/rgb_rotation.h"

namespace {

namespace fs = std::filesystem;

// Only standard output is collected and the exit status is dropped, so callers have to judge
// success by the text or bytes they get. A pipe that cannot be opened gives an empty string.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  // Appending by count keeps zero bytes, which raw pixel output is full of. The loop ends on a
  // read of 0, at end of output or on an error.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> at(int x, int y) const {
    // Rows are packed without padding, three bytes a pixel: in a 320-wide picture (160, 120)
    // starts at (120 * 320 + 160) * 3 = 115680. There is no bounds check, so callers first make
    // sure the picture has pixels.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// The poster as ffprobe sees it (codec, size), then its pixels decoded by ffmpeg.
Picture read_jpeg(const fs::path& file) {
  Picture picture;
  const std::string probe = run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                                "-of csv=p=0 '" + file.string() + "'");
  char codec[32] = {};
  // The width limit of 31 leaves room for the terminator in codec. When the probe printed nothing
  // usable, the picture goes back without pixels.
  if (std::sscanf(probe.c_str(), "%31[^,],%d,%d", codec, &picture.width, &picture.height) != 3) return picture;
  EXPECT_STREQ(codec, "mjpeg");
  const std::string raw = run("ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 -");
  picture.rgb.assign(raw.begin(), raw.end());
  EXPECT_EQ(picture.rgb.size(), static_cast<std::size_t>(picture.width) * picture.height * 3);
  return picture;
}

// JPEG and video coding are lossy, so each channel may be off by up to 40: 215 still matches 255,
// 214 does not. The pure colours differ by 255 in two channels and cannot be confused.
bool near(std::array<int, 3> got, std::array<int, 3> want) {
  for (int k = 0; k < 3; ++k) {
    if (std::abs(got[k] - want[k]) > 40) return false;
  }
  return true;
}

constexpr std::array<int, 3> kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

class VideoPoster : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name into its argument, which therefore has to be a writable array
    // and not a literal.
    char pattern[] = "/tmp/fw-video-poster-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    // 6 s at 10 fps, a key frame each second: red 0–2 s, green 2–4 s, blue 4–6 s.
    make("ffmpeg -v error -f lavfi -i color=red:s=320x240:r=10:d=2 -f lavfi -i color=lime:s=320x240:r=10:d=2 "
         "-f lavfi -i color=blue:s=320x240:r=10:d=2 -filter_complex concat=n=3:v=1:a=0 -c:v libx264 -g 10 "
         "-pix_fmt yuv420p '" + (dir_ / "bands.mp4").string() + "'");
    // Red left half, blue right half; the rotate tag makes players show it a quarter turn
    // counter-clockwise (ffmpeg's own upright view: blue on top).
    make("ffmpeg -v error -f lavfi -i color=red:s=320x240:r=10:d=1 -vf drawbox=x=160:y=0:w=160:h=240:color=blue:t=fill "
         "-c:v libx264 -pix_fmt yuv420p '" + (dir_ / "plain.mp4").string() + "'");
    // The stream is copied, not encoded again, so the stored pixels equal those of plain.mp4 and
    // only the rotation differs.
    make("ffmpeg -v error -i '" + (dir_ / "plain.mp4").string() + "' -c copy -metadata:s:v:0 rotate=90 '" +
         (dir_ / "turned.mp4").string() + "'");
    make("ffmpeg -v error -f lavfi -i sine=d=1 -c:a aac '" + (dir_ / "audio.m4a").string() + "'");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static void make(const std::string& command) { ASSERT_EQ(std::system((command + " -y").c_str()), 0) << command; }

  static int write(const std::string& video, const std::string& poster, int max_width, double seconds) {
    return framewell_write_video_poster(video.c_str(), poster.c_str(), max_width, seconds);
  }

  static inline fs::path dir_;
};

// The frame nearest the asked time, the time lowered to half the duration (3 s) first.
TEST_F(VideoPoster, FrameNearTheAskedTime) {
  const struct {
    double seconds;
    std::array<int, 3> colour;
  } cases[] = {{10.0, kGreen}, {1.0, kRed}, {-4.0, kRed}, {std::nan(""), kRed}, {2.5, kGreen}, {4.5, kGreen}};
  const std::string video = (dir_ / "bands.mp4").string(), poster = (dir_ / "bands.jpg").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    // All cases write to one path, so from the second on an existing poster is replaced.
    ASSERT_EQ(write(video, poster, 640, c.seconds), 1);
    const Picture picture = read_jpeg(poster);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    ASSERT_FALSE(picture.rgb.empty());
    EXPECT_TRUE(near(picture.at(160, 120), c.colour));
  }
  // No temporary is left beside the replaced poster.
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos);
}

// The display rotation is applied; the width is capped, never enlarged.
TEST_F(VideoPoster, UprightAndFitted) {
  const std::string poster = (dir_ / "fitted.jpg").string();
  // A maximum width of 0 means no cap: the 320x240 clip comes out at its full turned size,
  // 240x320.
  ASSERT_EQ(write((dir_ / "turned.mp4").string(), poster, 0, 0.5), 1);
  Picture picture = read_jpeg(poster);
  ASSERT_EQ(picture.width, 240);
  ASSERT_EQ(picture.height, 320);
  EXPECT_TRUE(near(picture.at(120, 40), kBlue));  // as ffmpeg shows it upright
  EXPECT_TRUE(near(picture.at(120, 280), kRed));

  ASSERT_EQ(write((dir_ / "plain.mp4").string(), poster, 100, 0.5), 1);
  picture = read_jpeg(poster);
  EXPECT_EQ(picture.width, 100);
  // The height follows the width in proportion: 240 * 100 / 320 = 75.
  EXPECT_EQ(picture.height, 75);
  ASSERT_EQ(write((dir_ / "plain.mp4").string(), poster, 4000, 0.5), 1);
  EXPECT_EQ(read_jpeg(poster).width, 320);
}

TEST_F(VideoPoster, FailuresAnswerZero) {
  const std::string poster = (dir_ / "never.jpg").string();
  EXPECT_EQ(framewell_write_video_poster(nullptr, poster.c_str(), 640, 0), 0);
  EXPECT_EQ(framewell_write_video_poster((dir_ / "bands.mp4").c_str(), nullptr, 640, 0), 0);
  EXPECT_EQ(write("", poster, 640, 0), 0);
  EXPECT_EQ(write((dir_ / "bands.mp4").string(), "", 640, 0), 0);
  EXPECT_EQ(write((dir_ / "missing.mp4").string(), poster, 640, 0), 0);
  EXPECT_EQ(write((dir_ / "audio.m4a").string(), poster, 640, 0), 0);
  // The temporary stream is destroyed at the end of this statement, so the file is complete before
  // the next line opens it.
  std::ofstream(dir_ / "junk.mp4") << "not a video";
  EXPECT_EQ(write((dir_ / "junk.mp4").string(), poster, 640, 0), 0);
  EXPECT_EQ(write((dir_ / "bands.mp4").string(), (dir_ / "no" / "such" / "x.jpg").string(), 640, 0), 0);
  // A FIFO without a writer and a link to /dev/zero answer 0 at once.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.mp4").c_str(), 0600), 0);
  // An ordinary blocking open of a FIFO for reading waits for a writer, so a regression here would
  // show as a hanging test.
  EXPECT_EQ(write((dir_ / "pipe.mp4").string(), poster, 640, 0), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.mp4");
  EXPECT_EQ(write((dir_ / "zero.mp4").string(), poster, 640, 0), 0);
  EXPECT_EQ(write(dir_.string(), poster, 640, 0), 0);
  // One check covers every failure above that was given this path: none may leave a poster behind.
  EXPECT_FALSE(fs::exists(poster));
}

TEST(RgbRotation, QuarterTurnsClockwise) {
  // 2 × 1: pixels A (1,1,1) and B (2,2,2).
  const std::vector<std::uint8_t> row = {1, 1, 1, 2, 2, 2};
  EXPECT_EQ(fw::native::rotate_rgb_clockwise(row, 2, 1, 0), row);
  // One row of two becomes two rows of one, so the bytes keep their order although the shape
  // changes; the result carries no dimensions, and the caller has to swap them for odd turns.
  EXPECT_EQ(fw::native::rotate_rgb_clockwise(row, 2, 1, 1), (std::vector<std::uint8_t>{1, 1, 1, 2, 2, 2}));  // A over B
  EXPECT_EQ(fw::native::rotate_rgb_clockwise(row, 2, 1, 2), (std::vector<std::uint8_t>{2, 2, 2, 1, 1, 1}));
  EXPECT_EQ(fw::native::rotate_rgb_clockwise(row, 2, 1, 3), (std::vector<std::uint8_t>{2, 2, 2, 1, 1, 1}));  // B over A
}

}  // namespace
