// The selection rules of a camera device over fake format lists, the file size and bit rate, the
// target clamps and the centre-keeping preview resize.
#include "camera_capture/capture_rules.h"

#include <gtest/gtest.h>

namespace fw::native::camera {
namespace {

// By default a format runs at 1 to 30 fps, so cases that ask for 60 fail on rate unless they give
// their own ranges.
CaptureFormat format(int w, int h, std::vector<FrameRateRange> rates = {{1, 30}}, std::uint32_t fourcc = 0) {
  return CaptureFormat{w, h, fourcc, std::move(rates)};
}

const std::vector<CaptureFormat> kThreePresets = {format(640, 480), format(1280, 720), format(1920, 1080)};

TEST(CameraRules, TargetIsClamped) {
  struct Case {
    int long_edge, fps, want_edge, want_fps;
  };
  // Covers both sides of each limit: a rate of 2 is kept while 1, 0 and negative rates all give 1,
  // and a long edge of 1 or -7 rises to 320.
  for (const auto& c : {Case{0, 0, 320, 1}, Case{5000, 500, 3840, 120}, Case{1, 2, 320, 2}, Case{1280, 1, 1280, 1},
                        Case{1920, 30, 1920, 30}, Case{-7, -7, 320, 1}}) {
    const TargetConfig t = clamp_target_config(c.long_edge, c.fps);
    EXPECT_EQ(t.long_edge, c.want_edge) << c.long_edge;
    EXPECT_EQ(t.fps, c.want_fps) << c.fps;
  }
}

TEST(CameraRules, SelectionFollowsTheTable) {
  struct Case {
    const char* what;
    std::vector<CaptureFormat> formats;
    int t, f;
    std::string preset;
    std::optional<std::size_t> format;
    int rate;
    bool clamped;
  };
  const std::vector<CaptureFormat> both_30 = {format(1280, 720), format(1920, 1080)};
  // Index 0 fits 1920 but runs only at 5 fps, index 1 is too small, index 2 has the same area as 0
  // but reaches 60, and index 3 fits with a larger area. Asking for 60 therefore picks 2. Asking
  // for 100 matches no rate, so 0 wins the tie on area and the rate falls to 5.
  const std::vector<CaptureFormat> mixed = {format(1920, 1080, {{5, 5}}, 1), format(1280, 720, {{1, 30}}, 1),
                                            format(1920, 1080, {{1, 60}}, 2), format(3840, 2160, {{1, 30}}, 2)};
  // Landscape and portrait of the same size: both fit, because the rules compare long and short
  // edges, and both have the same area, so only list order decides.
  const std::vector<CaptureFormat> equal = {format(1920, 1080, {{1, 30}}, 1), format(1080, 1920, {{1, 30}}, 2)};
  const std::vector<Case> cases = {
      {"T 1920 picks the 1080p preset and format", kThreePresets, 1920, 30, "1920x1080", 2, 30, true},
      {"T 1000 picks the 720p preset and format", kThreePresets, 1000, 30, "1280x720", 1, 30, true},
      {"T 3840 without 2160p: largest preset, largest format", kThreePresets, 3840, 30, "1920x1080", 2, 30, true},
      {"F 60 unsupported: smallest fitting format, rate clamped", both_30, 1920, 60, "1920x1080", 1, 30, false},
      {"F 30 supported", both_30, 1920, 30, "1920x1080", 1, 30, true},
      {"A: a fitting format that supports F beats a smaller fitting one", mixed, 1920, 60, "1920x1080", 2, 60, true},
      {"B: fits but no rate matches", mixed, 1920, 100, "1920x1080", 0, 5, false},
      {"C: nothing fits, the largest with F", {format(640, 480, {{1, 60}}), format(1280, 720, {{1, 30}})}, 3840, 60,
       "1280x720", 0, 60, true},
      {"D: nothing fits nor has F", {format(640, 480), format(1280, 720)}, 3840, 60, "1280x720", 1, 30, false},
      {"equal areas: the earlier wins", equal, 1920, 30, "1920x1080", 0, 30, true},
      {"F 1 on a 15-30 range rounds up to 15", {format(1280, 720, {{15, 30}})}, 1280, 1, "1280x720", 0, 15, false},
      {"a 7.5 minimum rounds up to 8", {format(1280, 720, {{7.5, 30}})}, 1280, 1, "1280x720", 0, 8, false},
      {"no formats", {}, 1920, 30, "Low", std::nullopt, 30, true},
      {"odd sizes only", {format(800, 600)}, 1920, 30, "High", 0, 30, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_session_preset(c.formats, c.t), c.preset) << c.what;
    const auto chosen = choose_capture_format(c.formats, c.t, c.f);
    EXPECT_EQ(chosen, c.format) << c.what;
    // The rate comes from the chosen format's own ranges, not the whole list. With no format the
    // ranges are empty, and the target comes back unchanged and marked as clamped to target.
    const auto rates = chosen ? c.formats[*chosen].rates : std::vector<FrameRateRange>{};
    const FrameRateChoice rate = choose_frame_rate(rates, c.f);
    EXPECT_EQ(rate.rate, c.rate) << c.what;
    EXPECT_EQ(rate.clamped_to_target, c.clamped) << c.what;
  }
}

TEST(CameraRules, RateLimitsAreReportedFromAllRanges) {
  // The limits may come from different ranges: 24 from the second and 1 from the third. The target
  // of 30 is above 24, so the rate becomes 24.
  const FrameRateChoice r = choose_frame_rate({{10, 15}, {7.5, 24}, {1, 5}}, 30);
  EXPECT_EQ(r.rate, 24);
  EXPECT_EQ(r.min_rate, 1);
  EXPECT_EQ(r.max_rate, 24);
  const FrameRateChoice none = choose_frame_rate({}, 30);
  EXPECT_EQ(none.min_rate, 0);
  EXPECT_EQ(none.max_rate, 0);
}

TEST(CameraRules, FileSizeAndBitRate) {
  struct Case {
    int w, h, l, want_w, want_h;
  };
  // 1080 scaled by 1000/1920 is about 562.5 and ends as the even 562. 1280x720 is not enlarged to
  // 1920, and a width of 0 gives the fallback size. The portrait format is scaled by its height,
  // 3x3 comes down to the smallest even side, and 641x481 loses one pixel on each side without any
  // scaling.
  for (const auto& c : {Case{1920, 1080, 1280, 1280, 720}, Case{1920, 1080, 1000, 1000, 562},
                        Case{1280, 720, 1920, 1280, 720}, Case{0, 1080, 1920, 640, 480}, Case{1080, 1920, 1280, 720, 1280},
                        Case{3, 3, 320, 2, 2}, Case{641, 481, 3840, 640, 480}}) {
    const FrameSize size = recording_output_size(c.w, c.h, c.l);
    EXPECT_EQ(size.width, c.want_w) << c.w << "x" << c.h << " L " << c.l;
    EXPECT_EQ(size.height, c.want_h) << c.w << "x" << c.h << " L " << c.l;
  }
  // The first two rates lie inside the limits and show the plain product. 640x480 comes to
  // 1,105,920 and 3840x2160 to 29,859,840, so they land on the lower and upper bounds.
  EXPECT_EQ(recording_bit_rate(1920, 1080), 7'464'960);
  EXPECT_EQ(recording_bit_rate(1280, 720), 3'317'760);
  EXPECT_EQ(recording_bit_rate(640, 480), 1'500'000);
  EXPECT_EQ(recording_bit_rate(3840, 2160), 12'000'000);
}

TEST(CameraRules, ResizeKeepsTheCentre) {
  // The centre is 100 + 200 / 2 = 200 on both axes, so a side of 300 starts at 200 - 150 = 50.
  const SquareFrame grown = resize_keeping_centre({100, 100, 200}, 300);
  EXPECT_EQ(grown.x, 50);
  EXPECT_EQ(grown.y, 50);
  EXPECT_EQ(grown.size, 300);
  // Shrinking moves the origin inwards by (300 - 200) / 2 = 50 on each axis, which takes 0 to 50
  // and 40 to 90.
  const SquareFrame shrunk = resize_keeping_centre({0, 40, 300}, 200);
  EXPECT_EQ(shrunk.x, 50);
  EXPECT_EQ(shrunk.y, 90);
}

}  // namespace
}  // namespace fw::native::camera
