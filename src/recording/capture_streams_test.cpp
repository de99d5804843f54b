// The windows a capture leaves out, and extra areas mapped onto displays.
#include "recording/capture_streams.h"

#include <gtest/gtest.h>

namespace fw::recording {
namespace {

capture::NativeWindow window(std::uint64_t id, std::int32_t pid, std::string title, std::string app = "App") {
  capture::NativeWindow w;
  w.window = id;
  w.pid = pid;
  w.title = std::move(title);
  w.app_name = std::move(app);
  return w;
}

// Each case runs the same six windows through different flags. Pid 300 stays in the excluded pids
// in all three, yet its windows 4 and 5 appear in neither window list.
TEST(CaptureStreams, DisplayFilterExclusions) {
  const std::int32_t self = 100;
  const std::vector<capture::NativeWindow> windows = {
      window(1, self, "Framewell"),         window(2, 200, "Settings"),         window(3, 200, "Notes"),
      window(4, 300, "Cursor", "Computer Use Agent"), window(5, 300, "Panel", "Computer Use Agent"),
      window(6, 400, "Editor"),
  };
  struct Case {
    const char* name;
    bool record_self, record_other_instances;
    std::vector<std::uint64_t> excluded, excepted;
    std::set<std::int32_t> pids;
  };
  // In the first case the title "Settings" of window 2 puts pid 200 among the excluded owners,
  // which would take window 3 along; "Notes" is no title of this application, so 3 comes back as
  // excepted.
  const Case cases[] = {
      {"own windows and another instance's by title", false, false, {1, 2}, {3}, {self, 200, 300}},
      {"other instances recorded", false, true, {1}, {}, {self, 300}},
      {"record_self keeps every instance; computer-use tools stay out", true, false, {}, {}, {300}},
  };
  for (const auto& c : cases) {
    const auto e = collect_window_exclusion(windows, self, c.record_self, c.record_other_instances);
    EXPECT_EQ(e.excluded_windows, c.excluded) << c.name;
    EXPECT_EQ(e.excepted_windows, c.excepted) << c.name;
    EXPECT_EQ(e.excluded_pids, c.pids) << c.name;
  }
}

TEST(CaptureStreams, ExtraCaptureExclusions) {
  auto target = [](std::uint64_t id, std::string title) {
    capture::FrontEndTarget t;
    t.window = id;
    t.title = std::move(title);
    return t;
  };
  // The display entry must not show up in the results: it would add one more id to the lists
  // compared below.
  capture::FrontEndTarget display;
  display.is_display = true;
  const std::vector<capture::FrontEndTarget> targets = {display, target(1, "Mine"), target(2, "Settings"),
                                                        target(3, "Preview"), target(4, "Other")};
  const auto ids = [&](bool other, bool self) {
    std::vector<std::uint64_t> out;
    for (const auto& t : extra_capture_excluded_targets(targets, {1}, other, self, {3})) out.push_back(t.window);
    return out;
  };
  EXPECT_EQ(ids(false, false), (std::vector<std::uint64_t>{1, 2, 3}));
  // Recording other instances lets in both the "Settings" window 2 and the camera preview 3; only
  // this process's window 1 stays out.
  EXPECT_EQ(ids(true, false), (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(ids(false, true).empty());
}

TEST(CaptureStreams, AreaToDisplay) {
  const std::vector<Rect> displays = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
  struct Case {
    CaptureArea area;
    std::size_t index;
    Rect relative;
  };
  // The area's origin becomes display-relative and is held at 0 or above: 2000 - 1920 = 80, while
  // 1800 - 1920 = -120 gives 0. The straddling area has its centre at x = 1800 + 200 = 2000, on
  // display 1. Outside every display the size is what the display has left past the origin: 1920 -
  // 5000 = -3080.
  const Case cases[] = {
      {{2000, 100, 800, 600}, 1, {80, 100, 800, 600}},
      {{1800, 100, 400, 300}, 1, {0, 100, 400, 300}},      // straddling: the display of its centre
      {{5000, 5000, 100, 100}, 0, {5000, 5000, -3080, -3920}},  // outside every display: index 0 at (0, 0)
      {{10, 10, 1200.7, 500}, 0, {10, 10, 1200.7, 500}},
  };
  for (const auto& c : cases) {
    const auto placed = resolve_area_to_display(c.area, displays);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->display_index, c.index);
    EXPECT_EQ(placed->relative.x, c.relative.x);
    EXPECT_EQ(placed->relative.y, c.relative.y);
    EXPECT_EQ(placed->relative.width, c.relative.width);
    EXPECT_EQ(placed->relative.height, c.relative.height);
  }
  // With an empty display list there is no fallback to index 0; the result is none.
  EXPECT_FALSE(resolve_area_to_display({0, 0, 10, 10}, {}));
}

}  // namespace
}  // namespace fw::recording
