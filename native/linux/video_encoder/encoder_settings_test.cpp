// The writer's bit-rate clamps and colour-name rule.
#include "video_encoder/encoder_settings.h"

#include <gtest/gtest.h>

#include "export_helpers.h"

namespace fw::native {
namespace {

TEST(EncoderSettings, BitRatesFollowTheClamps) {
  struct Case {
    int fps, width, height;
    int64_t expected;
  };
  // 30 × 1920 × 1080 × 0.24 is 14,929,920 and passes unchanged. The 720p case gives 6,635,520 and
  // is raised to the floor, as is the zero frame rate; 2160p at 60 gives 119,439,360 and is cut to
  // the ceiling.
  for (const auto& c : {Case{30, 1920, 1080, 14'929'920}, Case{30, 1280, 720, 12'000'000},
                        Case{60, 3840, 2160, 90'000'000}, Case{0, 1920, 1080, 12'000'000},
                        Case{60, 1920, 1080, 29'859'840}})
    EXPECT_EQ(realtime_video_bitrate(c.fps, c.width, c.height), c.expected) << c.fps << " " << c.width;

  struct Requested {
    int64_t in, out;
  };
  // 1,000,001 is the smallest request above the floor and must come back unchanged, while a
  // negative one ends at the floor.
  for (const auto& c : {Requested{500'000, 1'000'000}, Requested{1'000'000, 1'000'000},
                        Requested{1'000'001, 1'000'001}, Requested{250'000'000, 200'000'000},
                        Requested{-5, 1'000'000}, Requested{8'000'000, 8'000'000}})
    EXPECT_EQ(requested_video_bitrate(c.in), c.out) << c.in;
}

// The writer tags its colour primaries by the export helpers' name rule.
TEST(EncoderSettings, DisplayP3NamesAreTrimmedAndCaseBlind) {
  struct Case {
    const char* name;
    bool p3;
  };
  // Whitespace is dropped only at the ends, so an inner space does not match; a null name must
  // count as not P3.
  for (const auto& c : {Case{" DISPLAY_P3 ", true}, Case{"display-p3", true}, Case{"P3\n", true},
                        Case{"\tdisplay_p3\r\n", true}, Case{"srgb", false}, Case{"", false},
                        Case{nullptr, false}, Case{"display p3", false}, Case{"p3x", false},
                        Case{"displayp3", false}})
    EXPECT_EQ(color_space_is_display_p3(c.name), c.p3) << (c.name ? c.name : "(null)");
}

}  // namespace
}  // namespace fw::native
