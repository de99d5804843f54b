// Display and window entries of the agent source listing: the display choice, scales and pixel sizes.
#include "capture/agent_sources.h"

#include <gtest/gtest.h>

#include <limits>

namespace fw::capture {
namespace {

DisplayInfo display(double x, double y, double w, double h, double scale, std::uint32_t id) {
  return DisplayInfo{x, y, w, h, scale, id, static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
}

CaptureTarget window_at(double x, double y, double w, double h) {
  CaptureTarget t;
  t.id = 77;
  t.title = "Notes";
  t.width = w;
  t.height = h;
  t.is_window = true;
  t.bounds = CaptureArea{x, y, w, h};
  t.owner_pid = 4321;
  t.app_name = "notes";
  return t;
}

// The display keys of one entry, or "-" without them.
std::string display_keys(const json::Value& entry) {
  if (!entry.contains("displayIndex")) {
    for (const char* key : {"displayId", "displayBackingScale", "backingScale", "backingScaleSource", "pixelWidth",
                            "pixelHeight", "pixelArea"}) {
      EXPECT_FALSE(entry.contains(key)) << key;
    }
    return "-";
  }
  return json::write(json::Value{{"backingScale", entry["backingScale"]},
                                 {"backingScaleSource", entry["backingScaleSource"]},
                                 {"displayBackingScale", entry["displayBackingScale"]},
                                 {"displayId", entry["displayId"]},
                                 {"displayIndex", entry["displayIndex"]},
                                 {"pixelArea", entry["pixelArea"]},
                                 {"pixelHeight", entry["pixelHeight"]},
                                 {"pixelWidth", entry["pixelWidth"]}});
}

TEST(WindowTargetJson, ChoosesTheDisplayAndTheScale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<DisplayInfo> two = {display(0, 0, 1000, 800, 2.0, 11), display(1000, 0, 1000, 800, 1.0, 22)};
  const std::vector<DisplayInfo> gap = {display(0, 0, 1000, 800, 1.0, 11), display(1100, 0, 1000, 800, 1.0, 22)};
  struct Case {
    const char* what;
    CaptureTarget window;
    std::vector<DisplayInfo> displays;
    std::optional<double> scale;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"fallback to the display's 2.0", window_at(10, 10, 300, 200), two, std::nullopt,
       R"({"backingScale":2.0,"backingScaleSource":"containing-display-fallback","displayBackingScale":2.0,"displayId":11,"displayIndex":0,"pixelArea":240000,"pixelHeight":400,"pixelWidth":600})"},
      {"measured 1.0 wins", window_at(10, 10, 300, 200), two, 1.0,
       R"({"backingScale":1.0,"backingScaleSource":"screen-capture-kit-content-filter","displayBackingScale":2.0,"displayId":11,"displayIndex":0,"pixelArea":60000,"pixelHeight":200,"pixelWidth":300})"},
      {"measured 0.5 ignored", window_at(10, 10, 300, 200), two, 0.5,
       R"({"backingScale":2.0,"backingScaleSource":"containing-display-fallback","displayBackingScale":2.0,"displayId":11,"displayIndex":0,"pixelArea":240000,"pixelHeight":400,"pixelWidth":600})"},
      {"centre on the shared edge: lower index", window_at(900, 100, 200, 100), two, std::nullopt,
       R"({"backingScale":2.0,"backingScaleSource":"containing-display-fallback","displayBackingScale":2.0,"displayId":11,"displayIndex":0,"pixelArea":80000,"pixelHeight":200,"pixelWidth":400})"},
      {"centre in a gap: larger overlap", window_at(960, 0, 200, 100), gap, std::nullopt,
       R"({"backingScale":1.0,"backingScaleSource":"containing-display-fallback","displayBackingScale":1.0,"displayId":22,"displayIndex":1,"pixelArea":20000,"pixelHeight":100,"pixelWidth":200})"},
      {"centre in a gap: equal overlaps, lower index", window_at(950, 0, 200, 100), gap, std::nullopt,
       R"({"backingScale":1.0,"backingScaleSource":"containing-display-fallback","displayBackingScale":1.0,"displayId":11,"displayIndex":0,"pixelArea":20000,"pixelHeight":100,"pixelWidth":200})"},
      {"outside every display", window_at(5000, 5000, 200, 100), two, std::nullopt, "-"},
      {"no displays", window_at(10, 10, 200, 100), {}, std::nullopt, "-"},
      {"display scale not finite", window_at(10, 10, 200, 100), {display(0, 0, 1000, 800, nan, 5)}, std::nullopt,
       R"({"backingScale":1.0,"backingScaleSource":"containing-display-fallback","displayBackingScale":null,"displayId":5,"displayIndex":0,"pixelArea":20000,"pixelHeight":100,"pixelWidth":200})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_keys(window_target_json(c.window, c.displays, c.scale)), c.keys) << c.what;
  }
}

TEST(WindowTargetJson, WritesTheTargetKeysInByteOrder) {
  EXPECT_EQ(json::write(window_target_json(window_at(1, 2, 300, 200), {}, std::nullopt)),
            R"({"app_name":"notes","bounds":{"height":200.0,"width":300.0,"x":1.0,"y":2.0},"height":200.0,)"
            R"("id":77,"is_window":true,"owner_pid":4321,"title":"Notes","width":300.0})");
  CaptureTarget unbounded = window_at(0, 0, 60, 60);
  unbounded.bounds.reset();
  const auto entry = window_target_json(unbounded, {display(0, 0, 100, 100, 1, 1)}, std::nullopt);
  EXPECT_TRUE(entry["bounds"].is_null());
  EXPECT_FALSE(entry.contains("displayIndex"));
}

TEST(WindowTargetsFromWindows, KeepsWindowsOfAtLeastFiftyPoints) {
  std::vector<NativeWindow> windows = {
      {.window = 1, .title = "narrow", .x = 0, .y = 0, .width = 49.9, .height = 300},
      {.window = 2, .title = "just", .x = 5, .y = 6, .width = 50, .height = 50, .pid = 9, .app_name = "xterm"},
      {.window = 3, .title = "", .x = 0, .y = 0, .width = 400, .height = 49},
  };
  const auto targets = window_targets_from_windows(windows);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], (CaptureTarget{2, "just", 50, 50, true, CaptureArea{5, 6, 50, 50}, 9, "xterm"}));
}

TEST(SourceDisplaysJson, MarksOnlyTheDefault) {
  const std::vector<DisplayInfo> displays = {display(0, 0, 1920, 1080, 1.0, 3), display(1920, 0, 1920, 1080, 1.0, 4)};
  EXPECT_EQ(json::write(source_displays_json(displays, 0)),
            R"([{"area":{"height":1080.0,"width":1920.0,"x":0.0,"y":0.0},"backingScale":1.0,"displayId":3,)"
            R"("displayIndex":0,"isDefault":true,"pixelArea":2073600,"pixelHeight":1080,"pixelWidth":1920},)"
            R"({"area":{"height":1080.0,"width":1920.0,"x":1920.0,"y":0.0},"backingScale":1.0,"displayId":4,)"
            R"("displayIndex":1,"isDefault":false,"pixelArea":2073600,"pixelHeight":1080,"pixelWidth":1920}])");
  EXPECT_FALSE(source_displays_json(displays, std::nullopt)[0]["isDefault"].get<bool>());
  EXPECT_EQ(json::write(source_displays_json({}, std::nullopt)), "[]");
}

}  // namespace
}  // namespace fw::capture
