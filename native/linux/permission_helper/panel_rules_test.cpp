// The helper panel's texts, tick decisions and placement, and a show that returns at once.
#include "permission_helper/panel_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "permission_helper.h"
#include "permission_helper/helper_controller.h"

namespace fw::native::permission_helper {
namespace {

// Non-draggable panes get no tooltip and the bare bundle file name as label; draggable ones get
// drag wording instead. The microphone case passes "F" as the bundle name and still expects
// "Framewell" in the message, so the message is built from the app name alone.
TEST(PanelRules, TextsPerPane) {
  const PanelTexts camera = panel_texts("camera", "Framewell", "Framewell.app");
  EXPECT_EQ(camera.title, "Allow Framewell");
  EXPECT_FALSE(camera.tooltip);
  EXPECT_EQ(camera.accessibility_label, "Framewell.app");
  EXPECT_EQ(camera.message, "Switch on Framewell.\nNot listed? Open Camera in Framewell.");
  EXPECT_EQ(panel_texts("microphone", "Framewell", "F").message,
            "Switch on Framewell.\nNot listed? Open Microphone in Framewell.");
  const PanelTexts input = panel_texts("input-monitoring", "Framewell", "Framewell.app");
  EXPECT_EQ(input.tooltip.value_or(""), "Drag this app into the list above");
  EXPECT_EQ(input.accessibility_label, "Drag Framewell.app into the permission list");
  EXPECT_EQ(input.message, "Drag into the list, then switch on.\nAlready listed? Just switch it on.");
  for (const char* pane : {"screen-recording", "accessibility", "input-monitoring"}) EXPECT_TRUE(pane_is_draggable(pane));
  // The capital S in "Screen-recording" pins down that pane names match case-sensitively.
  for (const char* pane : {"camera", "microphone", "Screen-recording"}) EXPECT_FALSE(pane_is_draggable(pane));
}

TEST(PanelRules, TicksAndPlacement) {
  const Rect screen{0, 0, 1920, 1080};
  const Rect visible{0, 0, 1920, 1050};
  TickInputs in;
  in.screen_frames = {screen};
  in.visible_frames = {visible};
  // This is the height of the whole frame: 132 points of content plus 28 for the title bar.
  in.panel_frame_height = 160;
  struct Case {
    double age;
    bool running, front;
    std::vector<SettingsWindow> windows;
    TickAction action;
  };
  // The first two rows straddle the 15-second limit for settings not running. The third would be
  // shown but for its age of 301 seconds, past the 300-second limit, so age wins over a usable
  // window. The rest differ in one condition at a time from the final row, which is shown.
  const Case cases[] = {
      {14.9, false, false, {}, TickAction::Hide},
      {15.1, false, false, {}, TickAction::Close},
      {301, true, true, {{{100, 100, 800, 600}}}, TickAction::Close},
      {1, true, false, {{{100, 100, 800, 600}}}, TickAction::Hide},
      {1, true, true, {{{100, 100, 300, 600}}}, TickAction::Hide},  // not more than 300 wide
      {1, true, true, {{{0, 0, 900, 900}, false}}, TickAction::Hide},
      {1, true, true, {{{100, 100, 800, 600}}}, TickAction::Show},
  };
  for (const Case& c : cases) {
    in.age_seconds = c.age;
    in.settings_running = c.running;
    in.settings_or_self_frontmost = c.front;
    in.settings_windows = c.windows;
    EXPECT_EQ(decide_tick(in).action, c.action) << c.age;
  }
  // Centred under the window, 10 points below its bottom edge (bottom-left space).
  auto [x, y] = panel_origin({100, 100, 800, 600}, {screen}, {visible}, 348, 160);
  // The window's centre is at 100 + 800 / 2 = 500, and half the panel's width of 348 is 174, so x
  // is 326.
  EXPECT_DOUBLE_EQ(x, 100 + 400 - 174);
  // The window's bottom edge lies 700 below the top, which is 380 from the bottom of the screen;
  // less 160 and 10 that leaves 210, inside the limits, so nothing is clamped.
  EXPECT_DOUBLE_EQ(y, (1080 - 700) - 160 - 10);
  // At the very bottom: pushed up to 8 points above the visible frame's bottom.
  auto [bx, by] = panel_origin({1700, 500, 400, 580}, {screen}, {Rect{0, 40, 1920, 1010}}, 348, 160);
  // The window ends at 500 + 580 = 1080, the screen's bottom edge, so the unclamped y would be
  // -170; the visible frame starts at 40, and 8 more give 48.
  EXPECT_DOUBLE_EQ(by, 48);
  // Centring would give 1900 - 174 = 1726, past the right limit of 1564.
  EXPECT_DOUBLE_EQ(bx, 1920 - 348 - 8);
}

TEST(PermissionHelper, ShowReturnsAtOnceAndStaysHidden) {
  const auto started = std::chrono::steady_clock::now();
  // A null pane must be accepted too; the snapshot below reflects the later call with "camera".
  framewell_show_permission_helper(nullptr);
  framewell_show_permission_helper("camera");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  const HelperSnapshot s = helper_snapshot();
  EXPECT_TRUE(s.exists);
  EXPECT_EQ(s.pane, "camera");
  EXPECT_FALSE(s.draggable);
  EXPECT_EQ(s.texts.message, "Switch on Framewell.\nNot listed? Open Camera in Framewell.");
  EXPECT_FALSE(s.visible);  // the panel is built and placed by the GTK main loop, which none runs here
  EXPECT_FALSE(s.closed);
}

}  // namespace
}  // namespace fw::native::permission_helper
