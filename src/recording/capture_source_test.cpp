/*
 * Drives the geometry planning and the source selection with displays and windows held in plain
 * vectors, so no real display is needed. The tests take a fresh rig each, change single frames or
 * modes in it and compare numbers, printed lines and error texts exactly. A change to a message in
 * the planning code therefore has to be made here as well.
 */
#include "recording/capture_source.h"

#include <gtest/gtest.h>

namespace fw::recording {
namespace {

// Stands in for the capture subsystem's display list (the X11 provider comes with the displays work).
struct FakeDisplays final : CaptureDisplays {
  // `rects` and `ids` run in parallel: the position in both is the display index. An index past
  // the end of `ids` reports no capture target.
  std::vector<Rect> rects;
  std::vector<std::uint32_t> ids;
  std::vector<Rect> list_active_displays() override { return rects; }
  std::optional<std::uint32_t> resolve_display_capture_target(std::size_t i) override {
    if (i < ids.size()) return ids[i];
    return std::nullopt;
  }
};

// Two 1920 wide displays meet at x = 1920, with ids 1 and 2 and mode scales 2 and 1. Window 77
// lies well inside display 1 and has a usable filter scale; window 78 ends at 1920.5, half a point
// past the border, and its scale of 0.5 is too small to be used. `displays` and `content` must
// describe the same layout, because an index found in the first becomes an id looked up in the
// second.
struct Rig {
  FakeDisplays displays;
  ShareableContent content;
  Rig() {
    displays.rects = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    displays.ids = {1, 2};
    content.displays = {{1, {0, 0, 1920, 1080}, 3840, 1920}, {2, {1920, 0, 1920, 1080}, 1920, 1920}};
    content.windows = {{77, 4242, "Editor", {100, 100, 800, 600}, 2.0}, {78, 4243, "Edge", {1920 - 799.5, 0, 800, 600}, 0.5}};
  }
};

// A straddling area goes to the display holding its centre; its origin is clipped there.
TEST(CaptureSource, StraddlingAreaUsesTheCentreDisplay) {
  Rig rig;
  RecordingOptions o;
  o.fps = 30;
  // Spans x = 1900 to 2000, so neither display holds it whole and the centre at 1950 decides.
  o.area = CaptureArea{1900, 100, 100, 100};
  auto g = plan_capture_geometry(o, rig.content, rig.displays);
  ASSERT_TRUE(g) << g.error();
  ASSERT_TRUE(g->area);
  EXPECT_EQ(g->area->display_index, 1u);
  // 1900 - 1920 is negative and is raised to 0.
  EXPECT_EQ(g->area->relative_x, 0);
  EXPECT_EQ(g->area->relative_y, 100);
  EXPECT_EQ(g->area->area_width, 100u);
  EXPECT_EQ(g->source.display.display_id, 2u);
  EXPECT_TRUE(g->crop);
  // Display 2 has scale 1, so 100 points are 100 pixels, already even and far below the budget.
  EXPECT_EQ(g->capture_width, 100u);
  // The whole list is compared, which also proves that no cap line follows.
  EXPECT_EQ(g->printed, (std::vector<std::string>{
                            "Setting crop area (absolute coords): x=1900, y=100, width=100, height=100",
                            "⚠️ WARNING: Crop area spans multiple displays or is out of bounds!",
                            "   Available displays:",
                            "   Display 0: x=0, y=0, width=1920, height=1080",
                            "   Display 1: x=1920, y=0, width=1920, height=1080",
                            "   Using display 1 (contains area center)",
                            "🔄 Converting to display-relative coords: (1900, 100) -> (0, 100), size 100x100",
                            "🖥️ Will record from display 1",
                            "🖥️  SC source display Some(2): frame=1920x1080 pts, backing scale=1 (filter=1, display=1)",
                        }));
  // A centre on no display falls back to display 0 at the origin.
  o.area = CaptureArea{5000, 5000, 50, 50};
  g = plan_capture_geometry(o, rig.content, rig.displays);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->area->display_index, 0u);
  // With no display matched nothing is subtracted, and 1920 - 5000 leaves no width.
  EXPECT_EQ(g->area->relative_x, 5000);
  EXPECT_EQ(g->area->area_width, 0u);
  // A centre exactly on the right edge counts as inside.
  o.area = CaptureArea{1800, 0, 240, 100};
  g = plan_capture_geometry(o, rig.content, rig.displays);
  // The centre is 1800 + 120 = 1920, on the border both displays share, so the lower index wins.
  EXPECT_EQ(g->area->display_index, 0u);
}

// Window sources pinned to a display: within 1 point passes, beyond fails with the exact texts.
TEST(CaptureSource, SourceSelectionRefusals) {
  Rig rig;
  // `expected` is either the exact error text or a short form of the chosen source. The rows with
  // pin 2 and pin 3 get past the checks before the one they aim at: display 2 exists but doesn't
  // hold window 77's centre, and id 3 equals the capture display but isn't in the content.
  struct Case {
    std::optional<std::uint32_t> target, pinned;
    std::uint32_t capture_display;
    std::string expected;
  } cases[] = {
      {77, std::nullopt, 0, "window on display 1"},
      {99, std::nullopt, 0, "Window target 99 disappeared before capture could start; call recording_list_sources again"},
      {77, 9, 0, "expected isolated displayId 9 disappeared before native SCK startup"},
      {77, 2, 0, "exact window 77 moved off expected isolated displayId 2 before native SCK startup; refusing first/physical-display fallback"},
      {77, 1, 0, "window on display 1"},
      {std::nullopt, 1, 0, "Capture display changed before SCK startup; expected isolated displayId 1"},
      {std::nullopt, 3, 3, "Expected isolated displayId 3 disappeared before SCK startup; refusing fallback"},
      {std::nullopt, 2, 2, "display 2"},
      {std::nullopt, std::nullopt, 0, "display 1"},
  };
  for (const Case& c : cases) {
    auto s = select_capture_source(rig.content, c.target, c.pinned, c.capture_display);
    // Folds success and failure into one string, so a single comparison serves all rows.
    const std::string got = !s ? s.error()
                               : s->is_window ? "window on display " + std::to_string(s->display.display_id)
                                              : "display " + std::to_string(s->display.display_id);
    EXPECT_EQ(got, c.expected);
  }
  // 0.5 point beyond the pinned display passes; 1.5 fails.
  rig.content.windows[1].frame.x = 1920 - 800 + 0.5;
  // The right edge is at 1920.5, within the 1921 the slack allows; the next frame ends at 1921.5.
  EXPECT_TRUE(select_capture_source(rig.content, 78, 1, 0));
  rig.content.windows[1].frame.x = 1920 - 800 + 1.5;
  EXPECT_EQ(select_capture_source(rig.content, 78, 1, 0).error(),
            "exact window 78 is not wholly contained by expected isolated displayId 1 at native SCK startup");
  // The window is looked up before the displays, so empty content reports the missing window.
  EXPECT_EQ(select_capture_source({}, 78, std::nullopt, 0).error(),
            "Window target 78 disappeared before capture could start; call recording_list_sources again");
  ShareableContent no_displays;
  no_displays.windows = rig.content.windows;
  // Keeping the windows lets the lookup succeed, so the missing display is what fails.
  EXPECT_EQ(select_capture_source(no_displays, 77, std::nullopt, 0).error(), "No SCDisplay available for the selected window");
  EXPECT_EQ(select_capture_source({}, std::nullopt, std::nullopt, 0).error(), "No SCDisplay available");
}

// Scale and size: the window filter's scale when sane, else the display mode's; the cap is printed
// only when it changes more than evenness.
TEST(CaptureSource, ScaleAndH264Cap) {
  Rig rig;
  // Only the content is changed: without an area the display list isn't asked, and the source
  // falls back to the first content display.
  rig.content.displays[0].frame = {0, 0, 2560, 1440};
  rig.content.displays[0].mode_pixel_width = 5120;
  rig.content.displays[0].mode_point_width = 2560;
  RecordingOptions o;
  o.fps = 60;
  auto g = plan_capture_geometry(o, rig.content, rig.displays);
  ASSERT_TRUE(g);
  // The mode gives 5120 / 2560 = 2, so 2560 points become 5120 pixels, over the 34560 macroblocks
  // allowed at 60 fps.
  EXPECT_EQ(g->scale, 2);
  EXPECT_EQ(g->pixel_width, 5120u);
  EXPECT_EQ(g->capture_width, 3956u);
  EXPECT_EQ(g->printed.back(),
            "🎚️ H.264 WebCodecs-safe capture cap: 5120x2880 -> 3956x2224 @ 60fps (level 5.2 macroblock budget)");

  o.fps = 30;
  rig.content.displays[0] = {1, {0, 0, 1921, 1080}, 1921, 1921};
  g = plan_capture_geometry(o, rig.content, rig.displays);
  EXPECT_EQ(g->capture_width, 1920u);
  // 1921 is only rounded to 1920, which leaves the source display line alone in the list.
  EXPECT_EQ(g->printed.size(), 1u) << "no cap line for an odd width";

  o.target_id = 78;  // filter scale 0.5 falls back to the display scale
  rig.content.windows[1].frame.x = 1000;
  g = plan_capture_geometry(o, rig.content, rig.displays);
  ASSERT_TRUE(g) << g.error();
  // The first display's mode is now 1921 / 1921 = 1, so the window's 800 points stay 800 pixels.
  EXPECT_EQ(g->scale, 1);
  EXPECT_FALSE(g->crop);
  EXPECT_EQ(g->pixel_width, 800u);
  o.area = CaptureArea{0, 0, 100, 100};  // a window target with an area: logged, not cropped
  o.target_id = 77;
  g = plan_capture_geometry(o, rig.content, rig.displays);
  EXPECT_FALSE(g->crop);
  // Window 77 is 800 points wide at its own scale of 2; the 100 point area has no effect on the
  // size.
  EXPECT_EQ(g->pixel_width, 1600u);
  EXPECT_EQ(display_backing_scale({1, {}, std::nullopt, std::nullopt}), 1);
}

}  // namespace
}  // namespace fw::recording
