/*
 * Runs the surface functions against a fake shell that logs window actions as text and can be told
 * to fail or clamp single steps. Comparing the whole log fixes both which actions happen and their
 * order; refusals are compared word for word. Tests without a display id mostly go through
 * placement and then configuration, while named displays call the configuration directly.
 * Configuring stores no payload, so a test that wants the check's record stores one itself.
 */
#include "editor/capture_surface.h"

#include <gtest/gtest.h>

#include "editor/fake_background_shell.h"

namespace fw::editor {
namespace {

using json::Value;

// The expected log lines and error texts spell this label out, so a change here has to reach them
// too.
constexpr const char* kLabel = "editor-4";

// Goes through the parser so that the encoded size is computed and not typed in. The numbers must
// form a valid profile, as the result is dereferenced without a test.
CaptureProfile profile(std::uint32_t w, std::uint32_t h, double s) {
  return *parse_capture_profile(Value{{"logicalWidth", w}, {"logicalHeight", h}, {"effectiveBackingScale", s}});
}

// Each test gets a fresh shell with one open window and an empty payload store, so faults and logs
// do not carry over from one test to the next.
class CaptureSurface : public testing::Test {
 protected:
  void SetUp() override {
    // A title bar makes the inner and outer sizes differ, so comparing the wrong one in the check
    // would show.
    shell.add(kLabel).title_bar = 37;
    shell.monitors = {{"one", 0, 0, 2880, 1800, 1}};
  }
  // Builds the surface as the builder does without a display id.
  std::expected<void, std::string> configure_on_best(const CaptureProfile& p) {
    auto placed = place_background_editor_on_best_monitor(shell, kLabel, p.logical_width, p.logical_height);
    if (!placed) return std::unexpected(placed.error());
    // Hands over the picked monitor's scale, so the zoom follows the monitor list and not the
    // scale that the fake window reports.
    return configure_background_capture_surface(shell, kLabel, p, std::nullopt, placed->chosen_scale);
  }
  void store(const Value& payload) { payloads.store(kLabel, 4, payload); }
  // Takes the window as open; the closed case calls the function directly.
  std::expected<Value, std::string> check() { return check_background_capture_profile(shell, payloads, true, kLabel); }

  FakeBackgroundShell shell;
  EditorPayloads payloads;
};

TEST_F(CaptureSurface, ATwoTimesProfileOnAOneTimesMonitorZoomsThePageByTwo) {
  // Neither monitor is 2x. The second is picked, so the move goes to its corner at 1920,0, and the
  // page zoom has to supply the whole factor 2 ÷ 1.
  shell.monitors = {{"left", 0, 0, 1920, 1080, 1}, {"big", 1920, 0, 2880, 1800, 1}};
  ASSERT_TRUE(configure_on_best(profile(1280, 720, 2)));
  // There is no frame entry, because the outer frame is set only with a display id.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"move editor-4 1920,0", "inner editor-4 2560x1440", "zoom editor-4 2"}));
  store(Value{{"backgroundOnly", true},
              {"captureProfile", {{"logicalWidth", 1280}, {"logicalHeight", 720}, {"effectiveBackingScale", 2}}}});
  // The title bar stays outside the compared surface: the inner size is the encoded size.
  const Value record = *check();
  // The count catches an added key that the single comparisons below would miss.
  EXPECT_EQ(record.size(), 15u);
  EXPECT_EQ(record["mode"], "physical-window-page-zoom");
  EXPECT_EQ(record["pageZoom"], 2.0);
  EXPECT_EQ(record["displayBackingScale"], 1.0);
  EXPECT_EQ(record["effectiveBackingScale"], 2.0);
  // 2560 ÷ (1 × 2) leads back to the logical width.
  EXPECT_EQ(record["sourceLogicalWidth"], 1280.0);
  EXPECT_EQ(record["sourceLogicalHeight"], 720.0);
  EXPECT_EQ(record["sourcePixelWidth"], 2560);
  EXPECT_EQ(record["encodedHeight"], 1440);
  for (const char* flag : {"nativeSurfaceAttested", "pageZoomAttested", "effectiveBackingScaleAttested"})
    EXPECT_EQ(record[flag], true) << flag;
}

// The zoom is S divided by the monitor's scale: 2 ÷ 2 = 1, then 1 ÷ 2 = 0.5 on the lower bound,
// and 1 ÷ 3, which falls below it.
TEST_F(CaptureSurface, PicksTheZoomFromTheDisplayScale) {
  struct Case {
    double monitor_scale;
    CaptureProfile p;
    // Empty when the case must fail with the text in error.
    std::optional<double> zoom;
    std::string error;
  } cases[] = {
      {1, profile(640, 360, 1), 1, ""},
      {2, profile(1280, 720, 2), 1, ""},
      {2, profile(1280, 720, 1), 0.5, ""},
      {3, profile(640, 360, 1), std::nullopt,
       "required background editor page zoom 0.3333333333333333 is outside the supported 0.5..4 range"},
  };
  for (const auto& c : cases) {
    // The cases share one window and one log, so the log is emptied before each.
    shell.log.clear();
    shell.monitors = {{"m", 0, 0, 7680, 4320, c.monitor_scale}};
    auto configured = configure_on_best(c.p);
    if (c.zoom) {
      ASSERT_TRUE(configured) << configured.error();
      EXPECT_EQ(shell.windows.at(kLabel).zoom, *c.zoom) << c.monitor_scale;
    } else {
      EXPECT_EQ(configured.error(), c.error);
      // Nothing is sized when the zoom is out of range.
      EXPECT_EQ(shell.log, std::vector<std::string>{"move editor-4 0,0"});
    }
  }
}

TEST_F(CaptureSurface, WithoutMonitorsTheWindowStaysAndItsOwnScaleServes) {
  shell.monitors.clear();
  // With no monitor to take a scale from, this one decides the zoom: 2 ÷ 2 = 1.
  shell.windows.at(kLabel).scale = 2;
  auto placed = place_background_editor_on_best_monitor(shell, kLabel, 1280, 720);
  ASSERT_TRUE(placed);
  EXPECT_FALSE(placed->chosen_scale);
  EXPECT_TRUE(placed->scales.empty());
  EXPECT_TRUE(lacks_retina_monitor(placed->scales));
  ASSERT_TRUE(configure_background_capture_surface(shell, kLabel, profile(1280, 720, 2), std::nullopt, std::nullopt));
  EXPECT_EQ(shell.log, (std::vector<std::string>{"inner editor-4 2560x1440", "zoom editor-4 1"}));
  // A single 2x monitor is enough, while 1.5 and NaN do not count.
  EXPECT_FALSE(lacks_retina_monitor({1, 2}));
  EXPECT_TRUE(lacks_retina_monitor({1, 1.5, std::nan("")}));
}

TEST_F(CaptureSurface, ANamedDisplayMustHoldTheProfileAtItsOwnScale) {
  // Corner at 100,0, size 1920x1080 points, scale 2 and id 7. The configuration does not read the
  // last two numbers.
  shell.display_list = {{100, 0, 1920, 1080, 2, 7, 3840, 2160}};
  shell.windows.at(kLabel).scale = 2;
  // The first profile is one point too wide. The other two fit by size and fail on the scale
  // alone.
  const std::pair<CaptureProfile, std::string> refused[] = {
      {profile(1921, 1080, 2), "captureDisplayId 7 cannot contain the requested 1921x1080@2x editor"},
      {profile(1920, 1080, 1), "captureDisplayId 7 cannot contain the requested 1920x1080@1x editor"},
      {profile(1280, 720, 1.5), "captureDisplayId 7 cannot contain the requested 1280x720@1.5x editor"},
  };
  for (const auto& [p, error] : refused)
    EXPECT_EQ(configure_background_capture_surface(shell, kLabel, p, 7, std::nullopt).error(), error);
  EXPECT_EQ(configure_background_capture_surface(shell, kLabel, profile(1280, 720, 2), 8, std::nullopt).error(),
            "captureDisplayId 8 is not an active display; start/approve the isolated display once before project_open");
  // All four refusals come before the first window action, so the window has not even been moved.
  EXPECT_TRUE(shell.log.empty());
  // It fits exactly: placed at the display's corner, outer frame 1920×1080 points, zoom 1.
  shell.windows.at(kLabel).title_bar = 0;  // undecorated with a display id
  ASSERT_TRUE(configure_background_capture_surface(shell, kLabel, profile(1920, 1080, 2), 7, std::nullopt));
  // The frame is 3840 ÷ 2 by 2160 ÷ 2 points, and it is set after the inner size and before the
  // zoom.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"move-points editor-4 100,0", "inner editor-4 3840x2160",
                                                 "frame editor-4 1920x1080", "zoom editor-4 1"}));
  store(Value{{"backgroundOnly", true},
              {"captureDisplayId", 7},
              {"captureProfile", {{"logicalWidth", 1920}, {"logicalHeight", 1080}, {"effectiveBackingScale", 2}}}});
  EXPECT_EQ((*check())["mode"], "native-display-backing");
}

// On X11 a window is drawn at its process's scale: a process that may follow its display draws
// natively there; one that may not keeps its scale and zooms the page.
TEST_F(CaptureSurface, ANamedDisplayOfAnotherScaleRescalesTheProcessOrZoomsThePage) {
  // The corner lies left of the origin, so negative coordinates have to come through unchanged.
  // The window starts at a scale other than the display's 2; otherwise no scale entry would be
  // logged.
  shell.display_list = {{-1400, 0, 1400, 900, 2, 9, 2800, 1800}};
  shell.windows.at(kLabel).title_bar = 0;
  shell.add("editor-2");
  const auto p = profile(1400, 900, 2);
  ASSERT_TRUE(configure_background_capture_surface(shell, kLabel, p, 9, std::nullopt, ProcessScale::MatchDisplay));
  // The scale entry stands between the move and the sizing, and the zoom is 1 because the window's
  // scale is read again after it.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"move-points editor-4 -1400,0", "scale editor-4 2", "inner editor-4 2800x1800",
                                                 "frame editor-4 1400x900", "zoom editor-4 1"}));
  EXPECT_EQ(shell.windows.at("editor-2").scale, 2);  // every window of the process
  store(Value{{"backgroundOnly", true},
              {"captureDisplayId", 9},
              {"captureProfile", {{"logicalWidth", 1400}, {"logicalHeight", 900}, {"effectiveBackingScale", 2}}}});
  const Value record = *check();
  EXPECT_EQ(record["mode"], "native-display-backing");
  EXPECT_EQ(record["displayBackingScale"], 2.0);
  EXPECT_EQ(record["sourceLogicalWidth"], 1400.0);

  // Already at the display's scale: nothing to change.
  shell.log.clear();
  ASSERT_TRUE(configure_background_capture_surface(shell, kLabel, p, 9, std::nullopt, ProcessScale::MatchDisplay));
  EXPECT_EQ(shell.log, (std::vector<std::string>{"move-points editor-4 -1400,0", "inner editor-4 2800x1800",
                                                 "frame editor-4 1400x900", "zoom editor-4 1"}));

  // Kept at 1x: the frame is still the display's 1400 x 900 points, the page zoomed by 2.
  for (auto& [name, w] : shell.windows) w.scale = 1;
  shell.log.clear();
  // Leaving out the last argument means ProcessScale::Keep: the window stays at 1 and the zoom is
  // 2 ÷ 1 = 2, while the frame still divides by the display's scale, 2800 ÷ 2 = 1400.
  ASSERT_TRUE(configure_background_capture_surface(shell, kLabel, p, 9, std::nullopt));
  EXPECT_EQ(shell.log, (std::vector<std::string>{"move-points editor-4 -1400,0", "inner editor-4 2800x1800",
                                                 "frame editor-4 1400x900", "zoom editor-4 2"}));

  // Works only while the windows are still at scale 1; at 2 the rescale would be skipped and this
  // error never met.
  shell.rescale_error = "window 'editor-4' is not open";
  EXPECT_EQ(configure_background_capture_surface(shell, kLabel, p, 9, std::nullopt, ProcessScale::MatchDisplay).error(),
            "could not draw background editor at display scale 2: window 'editor-4' is not open");
}

// Faults are set one at a time and cleared before the next, because the configuration stops at the
// first failure and a leftover one could hide those behind it.
TEST_F(CaptureSurface, AnswersEachFailureOfTheSurfaceWithItsText) {
  shell.display_list = {{0, 0, 1920, 1080, 2, 7, 3840, 2160}};
  shell.windows.at(kLabel).scale = 2;
  // The profile fits the display and matches its scale, so a refusal can come only from the fault
  // that was set.
  const auto named = [&] { return configure_background_capture_surface(shell, kLabel, profile(1280, 720, 2), 7, std::nullopt); };
  shell.frame_clamped = PointSize{1280, 700};
  EXPECT_EQ(named().error(), "AppKit refused the exact isolated outer surface: expected 1280x720 points, found 1280x700");
  shell.frame_clamped.reset();
  // This text arrives without a prefix, as it is the answer of the call itself and not a failure
  // to reach it.
  shell.windows.at(kLabel).native = false;
  EXPECT_EQ(named().error(), "isolated background editor has no native NSWindow");
  shell.windows.at(kLabel).native = true;
  // TimedOut and NoReply share their opening and differ in the channel text after it. Only
  // HandOver puts its cause into the message, so the other two leave it empty.
  shell.frame_failure = MainCallFailure{MainCallFailure::Kind::TimedOut, ""};
  EXPECT_EQ(named().error(), "timed out setting the isolated background editor outer surface: timed out waiting on channel");
  shell.frame_failure = MainCallFailure{MainCallFailure::Kind::NoReply, ""};
  EXPECT_EQ(named().error(),
            "timed out setting the isolated background editor outer surface: channel is empty and sending half is closed");
  shell.frame_failure = MainCallFailure{MainCallFailure::Kind::HandOver, "event loop closed"};
  EXPECT_EQ(named().error(), "could not set the isolated background editor outer surface: event loop closed");
  shell.frame_failure.reset();
  shell.zoom_refused = 1.5;
  EXPECT_EQ(named().error(), "WKWebView refused exact background page zoom 1; found 1.5");
  shell.zoom_refused.reset();
  shell.zoom_failure = MainCallFailure{MainCallFailure::Kind::TimedOut, ""};
  EXPECT_EQ(named().error(), "timed out setting background editor page zoom: timed out waiting on channel");
  shell.zoom_failure.reset();
  shell.inner_error = "gone";
  EXPECT_EQ(named().error(), "could not allocate native background capture surface: gone");
  shell.inner_error.reset();
  shell.move_error = "no such window";
  EXPECT_EQ(named().error(), "could not place background editor on captureDisplayId 7: no such window");
  // The same move error reads differently here, because this path places the window on a picked
  // monitor and has no display id to name.
  EXPECT_EQ(configure_on_best(profile(1280, 720, 1)).error(), "could not place background editor on its capture display: no such window");
  shell.move_error.reset();
  shell.scale_error = "unrealized";
  EXPECT_EQ(named().error(), "could not inspect background editor display scale: unrealized");
  shell.scale_error.reset();
  shell.monitors_error = "no display";
  EXPECT_EQ(configure_on_best(profile(1280, 720, 1)).error(), "could not enumerate capture displays: no display");
  // The chosen scale 0.5 takes precedence over the window's 2. The quotient 1 ÷ 0.5 = 2 would be
  // in range, so this shows that the display scale is judged first.
  EXPECT_EQ(configure_background_capture_surface(shell, kLabel, profile(1280, 720, 1), std::nullopt, 0.5).error(),
            "background capture configuration display scale 0.5 is invalid");
  EXPECT_EQ(set_isolated_outer_surface(shell, kLabel, 100, 100, 0.5).error(),
            "isolated background editor has an invalid display backing scale");
  // Called directly, since a parsed profile is at least 640x360 and does not lead to a target this
  // small: 1 ÷ 2 = 0.5 points.
  EXPECT_EQ(set_isolated_outer_surface(shell, kLabel, 1, 1, 2).error(),
            "isolated background editor has invalid target point dimensions");
}

// Each payload adds what the refusal before it lacked, so the texts appear in the order of the
// checks.
TEST_F(CaptureSurface, TheCheckRefusesInOrderAndReportsAChangedSurface) {
  EXPECT_EQ(check().error(), "editor 'editor-4' has no requested captureProfile");
  const Value p{{"logicalWidth", 1280}, {"logicalHeight", 720}, {"effectiveBackingScale", 2}};
  store(Value{{"captureProfile", p}});
  EXPECT_EQ(check().error(), "captureProfile is restricted to hidden background editors");
  store(Value{{"backgroundOnly", true}, {"captureProfile", p}});
  EXPECT_EQ(check_background_capture_profile(shell, payloads, false, kLabel).error(), "editor window 'editor-4' is not open");
  ASSERT_TRUE(configure_on_best(profile(1280, 720, 2)));
  // Passing here first shows that the refusals below come from the one value changed after it.
  ASSERT_TRUE(check());
  // One row short is enough to fail, as pixel sizes get no tolerance.
  shell.windows.at(kLabel).inner = {2560, 1439};
  EXPECT_EQ(check().error(),
            "background capture profile expected 2560x1440 at effective 2x, found native 2560x1439 at display 1x and pageZoom 2");
  shell.windows.at(kLabel).inner = {2560, 1440};
  // The size was put back first, so only the zoom is off: 1 × 1.5 = 1.5 where 2 is expected.
  shell.windows.at(kLabel).zoom = 1.5;
  EXPECT_EQ(check().error(),
            "background capture profile expected 2560x1440 at effective 2x, found native 2560x1440 at display 1x and pageZoom 1.5");
}

}  // namespace
}  // namespace fw::editor
