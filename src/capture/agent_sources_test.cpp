// Display and window entries of the agent source listing: the display choice, scales and pixel sizes.
#include "capture/agent_sources.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

namespace fw::capture {
namespace {

// Pixel sizes follow from points and scale, cut to whole pixels: 1000 × 800 at 2.0 gives 2000 ×
// 1600.
DisplayInfo display(double x, double y, double w, double h, double scale, std::uint32_t id) {
  return DisplayInfo{x, y, w, h, scale, id, static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
}

// Only the frame varies between cases. The size is stored twice, in the target itself and in its
// bounds, because the target keys are written from the first and the display choice uses the
// second.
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
  // "displayIndex" stands for the whole group: when it is missing, the other seven must be missing
  // too, so a half-filled entry fails here.
  if (!entry.contains("displayIndex")) {
    for (const char* key : {"displayId", "displayBackingScale", "backingScale", "backingScaleSource", "pixelWidth",
                            "pixelHeight", "pixelArea"}) {
      EXPECT_FALSE(entry.contains(key)) << key;
    }
    return "-";
  }
  // Copies out the display keys alone, so the expected texts in the cases needn't repeat the
  // title, bounds and other target keys.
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
  // In `two` the displays touch at x = 1000; in `gap` the strip from 1000 to 1100 belongs to
  // neither, which forces the overlap rule for centres inside it.
  const std::vector<DisplayInfo> two = {display(0, 0, 1000, 800, 2.0, 11), display(1000, 0, 1000, 800, 1.0, 22)};
  const std::vector<DisplayInfo> gap = {display(0, 0, 1000, 800, 1.0, 11), display(1100, 0, 1000, 800, 1.0, 22)};
  struct Case {
    const char* what;
    CaptureTarget window;
    std::vector<DisplayInfo> displays;
    std::optional<double> scale;
    std::string keys;
  };
  // The pixel figures come from points times the chosen scale: 300 × 200 at 2.0 is 600 × 400, or
  // 240000. The window at 900 with width 200 has its centre at 1000, on both displays' edges. In
  // the gap, a window from 960 to 1160 overlaps by 40 and 60 points and goes to index 1, while one
  // from 950 to 1150 overlaps by 50 on each side and stays with index 0.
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
  // The empty display list keeps the entry to its target keys. The sizes are doubles and so are
  // written as 200.0, whereas id and owner_pid are integers.
  EXPECT_EQ(json::write(window_target_json(window_at(1, 2, 300, 200), {}, std::nullopt)),
            R"({"app_name":"notes","bounds":{"height":200.0,"width":300.0,"x":1.0,"y":2.0},"height":200.0,)"
            R"("id":77,"is_window":true,"owner_pid":4321,"title":"Notes","width":300.0})");
  CaptureTarget unbounded = window_at(0, 0, 60, 60);
  // A display is present this time, so the missing bounds alone must keep the display keys out;
  // "bounds" itself is still written, as null.
  unbounded.bounds.reset();
  const auto entry = window_target_json(unbounded, {display(0, 0, 100, 100, 1, 1)}, std::nullopt);
  EXPECT_TRUE(entry["bounds"].is_null());
  EXPECT_FALSE(entry.contains("displayIndex"));
}

TEST(WindowTargetsFromWindows, KeepsWindowsOfAtLeastFiftyPoints) {
  // Each side is tested alone: the first window misses the width by 0.1 and the third misses the
  // height by 1, though their other side is ample. The second is exactly 50 on both and must stay.
  std::vector<NativeWindow> windows = {
      {.window = 1, .title = "narrow", .x = 0, .y = 0, .width = 49.9, .height = 300},
      {.window = 2, .title = "just", .x = 5, .y = 6, .width = 50, .height = 50, .pid = 9, .app_name = "xterm"},
      {.window = 3, .title = "", .x = 0, .y = 0, .width = 400, .height = 49},
  };
  const auto targets = window_targets_from_windows(windows);
  ASSERT_EQ(targets.size(), 1u);
  // Compares the whole target, which also pins that the frame is carried into bounds and that the
  // process id and application name come through.
  EXPECT_EQ(targets[0], (CaptureTarget{2, "just", 50, 50, true, CaptureArea{5, 6, 50, 50}, 9, "xterm"}));
}

// A backend whose live list is given; the other lists are never asked for.
class LiveListBackend final : public Backend {
 public:
  // Takes either a window list or an error text, so one class serves both the success and the
  // failure test; live_windows() hands back the same answer on each call.
  explicit LiveListBackend(std::expected<std::vector<NativeWindow>, std::string> live) : live_(std::move(live)) {}
  bool screen_capture_allowed() const override { return true; }
  std::expected<std::vector<NativeWindow>, std::string> stacking_windows() const override { return unused(); }
  std::expected<std::vector<NativeWindow>, std::string> client_list_windows() const override { return unused(); }
  std::expected<std::vector<NativeWindow>, std::string> live_windows() const override { return live_; }
  std::expected<std::vector<FrontEndTarget>, std::string> targets() const override {
    return std::unexpected(std::string("unused"));
  }
  std::expected<Frame, std::string> capture_one_frame(const CaptureOptions&,
                                                      const std::function<void(std::string_view)>&) const override {
    return std::unexpected(std::string("unused"));
  }
  // The signature demands a reference to some display system, and the native one is at hand;
  // list_shareable_windows never asks for it.
  const DisplaySystem& displays() const override { return native_display_system(); }

 private:
  static std::expected<std::vector<NativeWindow>, std::string> unused() {
    // ADD_FAILURE marks the test as failed but lets it run on, so an error still has to be
    // returned below.
    ADD_FAILURE() << "the live list reads the live windows only";
    return std::unexpected(std::string("unused"));
  }
  std::expected<std::vector<NativeWindow>, std::string> live_;
};

TEST(ListShareableWindows, ListsLiveRecordsAsTheyCome) {
  // Windows 11 and 12 fall to the size limit, one by width and one by height. Number 13 has no
  // known process and 18 a negative one, and both must give 0. In 15 the byte C3 lacks its
  // continuation and FF is never valid, so each becomes U+FFFD, while the cut-off pair E2 82
  // becomes a single one. Numbers 16 and 17 differ only in their window number and must both stay.
  const std::vector<NativeWindow> live = {
      {.window = 10, .title = "square", .x = 1, .y = 2, .width = 50, .height = 50, .pid = 31, .app_name = "paint"},
      {.window = 11, .title = "thin", .width = 49.9, .height = 500, .pid = 31},
      {.window = 12, .title = "low", .width = 500, .height = 49.9, .pid = 31},
      {.window = 13, .title = "orphan", .width = 60, .height = 60, .pid = 0, .app_name = ""},
      {.window = 14, .title = "", .width = 70, .height = 70, .pid = 32, .app_name = "untitled"},
      {.window = 15, .title = "caf\xC3 \xFF", .width = 80, .height = 80, .pid = 33, .app_name = "bad\xE2\x82"},
      {.window = 16, .title = "twin", .width = 90, .height = 90, .pid = 34, .app_name = "twins"},
      {.window = 17, .title = "twin", .width = 90, .height = 90, .pid = 34, .app_name = "twins"},
      {.window = 18, .title = "negative pid", .width = 90, .height = 90, .pid = -5, .app_name = "odd"},
  };
  const auto listed = list_shareable_windows(LiveListBackend(live));
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> rows;
  // Each target is flattened into one line of text, so a mismatch shows readable rows and the
  // order is checked along with the content. Whole doubles print without a fraction here, hence
  // 50x50.
  for (const auto& t : *listed) {
    rows.push_back(fmt::format("{} '{}' {}x{} pid {} app '{}' window {}", t.id, t.title, t.width, t.height,
                               t.owner_pid, t.app_name, t.is_window));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "10 'square' 50x50 pid 31 app 'paint' window true",
                      "13 'orphan' 60x60 pid 0 app '' window true",
                      "14 '' 70x70 pid 32 app 'untitled' window true",
                      "15 'caf\uFFFD \uFFFD' 80x80 pid 33 app 'bad\uFFFD' window true",
                      "16 'twin' 90x90 pid 34 app 'twins' window true",
                      "17 'twin' 90x90 pid 34 app 'twins' window true",
                      "18 'negative pid' 90x90 pid 0 app 'odd' window true",
                  }));
  // The rows leave out the bounds, so they are checked apart, after making sure that they are set.
  ASSERT_TRUE((*listed)[0].bounds);
  EXPECT_EQ(*(*listed)[0].bounds, (CaptureArea{1, 2, 50, 50}));
}

TEST(ListShareableWindows, PutsTheCauseBehindTheEnumerationText) {
  // Both causes must come through unchanged behind the fixed prefix, as the function doesn't treat
  // a timeout differently from other failures.
  for (const char* cause : {"timed out", "cannot reach the X server"}) {
    const auto listed = list_shareable_windows(LiveListBackend(std::unexpected(std::string(cause))));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), std::string("could not enumerate ScreenCaptureKit windows: ") + cause);
  }
}

TEST(SourceDisplaysJson, MarksOnlyTheDefault) {
  // Two displays of equal size side by side, each 1920 × 1080 = 2073600 pixels, so the entries
  // differ only in x, id, index and the default mark.
  const std::vector<DisplayInfo> displays = {display(0, 0, 1920, 1080, 1.0, 3), display(1920, 0, 1920, 1080, 1.0, 4)};
  EXPECT_EQ(json::write(source_displays_json(displays, 0)),
            R"([{"area":{"height":1080.0,"width":1920.0,"x":0.0,"y":0.0},"backingScale":1.0,"displayId":3,)"
            R"("displayIndex":0,"isDefault":true,"pixelArea":2073600,"pixelHeight":1080,"pixelWidth":1920},)"
            R"({"area":{"height":1080.0,"width":1920.0,"x":1920.0,"y":0.0},"backingScale":1.0,"displayId":4,)"
            R"("displayIndex":1,"isDefault":false,"pixelArea":2073600,"pixelHeight":1080,"pixelWidth":1920}])");
  // Without a default index, even the first display must not be marked.
  EXPECT_FALSE(source_displays_json(displays, std::nullopt)[0]["isDefault"].get<bool>());
  // No displays must give an empty array rather than null.
  EXPECT_EQ(json::write(source_displays_json({}, std::nullopt)), "[]");
}

}  // namespace
}  // namespace fw::capture
