/*
 * Checks the display functions against a fake display system whose records the tests set by hand,
 * so no X server is needed. The tests feed records through the public functions and compare scale,
 * pixel size, names, printed lines and JSON text. Where printing matters, standard output is
 * captured around the calls, and each capture is ended before its test returns.
 */
#include "capture/displays.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fw::capture {
namespace {

// Hands out its table unchanged and in order, so the first record plays the main display. The
// identifier 0 matches nothing here, as in the native system.
class FakeDisplays final : public DisplaySystem {
 public:
  std::vector<RawDisplay> displays;
  std::uint32_t virtual_id = 0;  // 0: no active virtual display
  std::vector<RawDisplay> active_displays() const override { return displays; }
  bool is_active_virtual_display(std::uint32_t id) const override { return virtual_id != 0 && id == virtual_id; }
};

// Size and identifier come first and the position last, unlike the field order of RawDisplay, so
// most rows can leave the position at (0, 0).
RawDisplay raw(double w, double h, std::uint32_t id, std::optional<std::uint32_t> px, std::optional<std::uint32_t> pt,
               bool builtin = false, double x = 0, double y = 0) {
  return RawDisplay{x, y, w, h, id, px, pt, builtin};
}

TEST(Displays, ScalePixelSizeAndNameFollowTheMode) {
  struct Case {
    const char* what;
    RawDisplay display;
    std::uint32_t virtual_id;
    double scale;
    std::uint32_t pixel_width, pixel_height;
    const char* name;
  };
  // The rows cover each branch of the scale and the name. With 3 pixels over 2 points the scale is
  // 1.5, so 1367 × 900 becomes 2050 × 1350 after the cut. The two rows with display 9 differ only
  // in virtual_id, which shows that the virtual name wins over the built-in one only while the
  // virtual display is active.
  const Case cases[] = {
      {"built-in retina", raw(1512, 982, 7, 3024, 1512, true), 0, 2.0, 3024, 1964, "Built-in Retina (1512\u00D7982)"},
      {"external 1x", raw(1920, 1080, 3, 1920, 1920), 0, 1.0, 1920, 1080, "External (1920\u00D71080 1\u00D7)"},
      {"external 2x", raw(1920, 1080, 3, 3840, 1920), 0, 2.0, 3840, 2160, "External (1920\u00D71080)"},
      {"fewer pixels than points", raw(1920, 1080, 3, 960, 1920), 0, 1.0, 1920, 1080, "External (1920\u00D71080 1\u00D7)"},
      {"no mode", raw(1024.7, 768, 3, std::nullopt, std::nullopt), 0, 1.0, 1024, 768, "External (1024\u00D7768 1\u00D7)"},
      {"point width 0", raw(800, 600, 3, 1600, 0), 0, 1.0, 800, 600, "External (800\u00D7600 1\u00D7)"},
      {"fractions are cut", raw(1367, 900, 3, 3, 2), 0, 1.5, 2050, 1350, "External (1367\u00D7900 1\u00D7)"},
      {"virtual before built-in", raw(1400, 900, 9, 2800, 1400, true), 9, 2.0, 2800, 1800, "Virtual Display (1400\u00D7900)"},
      {"virtual inactive", raw(1400, 900, 9, 2800, 1400, true), 0, 2.0, 2800, 1800, "Built-in Retina (1400\u00D7900)"},
      {"negative size", raw(-5, 100, 3, 1, 1), 0, 1.0, 0, 100, "External (0\u00D7100 1\u00D7)"},
  };
  for (const Case& c : cases) {
    FakeDisplays fake;
    fake.displays = {c.display};
    fake.virtual_id = c.virtual_id;
    auto list = list_displays(fake);
    ASSERT_EQ(list.size(), 1u) << c.what;
    // Exact comparison of doubles works because the scales used, 1.0, 1.5 and 2.0, have exact
    // binary forms.
    EXPECT_EQ(list[0].scale_factor, c.scale) << c.what;
    EXPECT_EQ(list[0].pixel_width, c.pixel_width) << c.what;
    EXPECT_EQ(list[0].pixel_height, c.pixel_height) << c.what;
    EXPECT_EQ(display_friendly_name(list[0], fake), c.name) << c.what;
  }
  // 5e9 lies above the 32-bit range and must stop at its maximum instead of wrapping.
  EXPECT_EQ(pixel_extent(5e9, 1.0), 4294967295u);
  EXPECT_EQ(pixel_extent(std::nan(""), 2.0), 0u);
}

TEST(Displays, StandByEntryWhenNoneIsActiveAndNoLines) {
  FakeDisplays fake;
  testing::internal::CaptureStdout();
  auto list = list_displays(fake);
  // This goes through list_active_display_bounds, so the stand-by entries of both enumerations are
  // covered, along with their silence.
  auto rects = list_active_displays(fake);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].display_id, 0u);
  EXPECT_EQ(list[0].width, 4000);
  EXPECT_EQ(list[0].height, 3000);
  EXPECT_EQ(list[0].pixel_width, 4000u);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (CaptureArea{0, 0, 4000, 3000}));
}

TEST(Displays, EveryEnumerationPrintsOneLinePerDisplay) {
  FakeDisplays fake;
  // The height 982.5 must keep its fraction while whole numbers print without one, and the second
  // display sits left of the main one, which gives a negative x.
  fake.displays = {raw(1512, 982.5, 1, 1512, 1512), raw(1920, 1080, 2, 1920, 1920, false, -1920, 0)};
  testing::internal::CaptureStdout();
  list_displays(fake);
  list_active_displays(fake);
  const std::string lines = "Display 1: x=0, y=0, width=1512, height=982.5\nDisplay 2: x=-1920, y=0, width=1920, height=1080\n";
  // Two calls must give exactly two copies: list_active_displays prints through the function it is
  // built on and adds no lines itself.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), lines + lines);
}

TEST(Displays, DefaultIndexIsTheLargestPixelAreaLowestIndexOnTies) {
  // The point sizes stay 0, so a result can come only from the pixel sizes.
  auto info = [](std::uint32_t w, std::uint32_t h) { return DisplayInfo{0, 0, 0, 0, 1.0, 1, w, h}; };
  EXPECT_EQ(default_display_index({}), std::nullopt);
  EXPECT_EQ(default_display_index({info(10, 10)}), 0u);
  EXPECT_EQ(default_display_index({info(3024, 1964), info(2560, 1440)}), 0u);
  // Both areas are 2073600, so the first index stays.
  EXPECT_EQ(default_display_index({info(1920, 1080), info(1080, 1920)}), 0u);
  EXPECT_EQ(default_display_index({info(800, 600), info(1920, 1080), info(1920, 1080)}), 1u);
  // The areas are 4294967296 and 4294967295. In 32 bits the first would wrap to 0 and index 1
  // would win.
  EXPECT_EQ(default_display_index({info(65536, 65536), info(65535, 65537)}), 0u);  // 64-bit product
}

TEST(Displays, DisplayInfoBodyHasTheMainSizeAndEveryRectangle) {
  FakeDisplays fake;
  fake.displays = {raw(1920, 1080, 5, 1920, 1920), raw(1440, 900, 6, 1440, 1440, false, 1920, 0)};
  testing::internal::CaptureStdout();
  // The outer width is 1920, that of the first rectangle, not the 3360 that both displays span
  // together.
  EXPECT_EQ(json::write(display_bounds_json(fake)),
            R"({"displays":[{"height":1080.0,"width":1920.0,"x":0.0,"y":0.0},{"height":900.0,"width":1440.0,"x":1920.0,"y":0.0}],"height":1080.0,"width":1920.0})");
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace fw::capture
