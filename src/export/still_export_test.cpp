// The still export's steps over a fake render window and a virtual clock: the written file, the
// refusals and what they leave, supersede at each wait, the time-outs, and every late failure
// discarding its temporary file; plus the pixel swap and the profile fetch it relies on.
#include "export/still_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/export_host.h"
#include "export/image_test_support.h"
#include "export/render_window_test_support.h"
#include "export/render_cancel.h"
#include "export/render_progress.h"
#include "export/render_session.h"
#include "export/snapshot_pixels.h"
#include "export_helpers.h"

namespace fw::exports {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::ScratchFolder;

using testing::FakeRenderWindows;

class StillExport : public ::testing::Test {
 protected:
  void SetUp() override {
    update_render_progress([](BrowserRenderProgress& p) { p = BrowserRenderProgress{}; });
    set_render_cancel_flag(false);
    context.host = &windows;
    context.image_library_folder = [this]() -> std::expected<std::filesystem::path, std::string> {
      if (library_error) return std::unexpected(*library_error);
      return library.path();
    };
    context.local_time = [] {
      std::tm local{};
      local.tm_year = 2026 - 1900;
      local.tm_mon = 0;
      local.tm_mday = 2;
      local.tm_hour = 3;
      local.tm_min = 4;
      local.tm_sec = 5;
      return local;
    };
    context.render_debug_value = [this] { return debug_value; };
    context.icc_profile_copy = &export_color_space_icc_profile;
  }

  StartBrowserSnapshotOptions options(const std::string& name = "cover", const std::string& format = "png") {
    StartBrowserSnapshotOptions o;
    o.width = 8;
    o.height = 6;
    o.fps = 30;
    o.duration_frames = 10;
    o.start_frame = 5;
    o.output_filename = name;
    o.format = format;
    return o;
  }

  std::filesystem::path exports() const { return library.path() / "Exports"; }
  std::vector<std::string> export_names() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(exports(), ignored))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The record's end state in one line.
  static std::string record() {
    const BrowserRenderProgress p = render_progress();
    return fmt::format("{} {} {}/{} {}", p.active ? "active" : "inactive", p.stage, p.current_frame, p.total_frames,
                       p.error.value_or("-"));
  }

  ScratchFolder library;
  FakeRenderWindows windows;
  StillExportContext context;
  std::optional<std::string> library_error;
  std::optional<std::string> debug_value;
};

// Guards the main road: steps in order, the page address, the file with its straight-alpha pixels
// and profile, the record left complete, no window and no temporary file left.
TEST_F(StillExport, WritesThePictureAndRetiresTheWindow) {
  const std::uint64_t before = render_session_number();
  auto path = start_browser_snapshot(options(), context);
  ASSERT_TRUE(path) << path.error();
  const std::uint64_t session = render_session_number();
  EXPECT_EQ(session, before + 1);
  EXPECT_EQ(*path, (exports() / "cover.png").string());
  EXPECT_EQ(windows.steps,
            (std::vector<std::string>{
                fmt::format("create render-window 'Render Window' 8x6 debug false index.html?render=true&frame=5&"
                            "width=8&height=6&fps=30&durationInFrames=10&settle=fast&renderSession={}&mode=image",
                            session),
                "prepare render-window debug false", "place render-window", "set frame 5", "set frame 5",
                "snapshot 8x6 srgb", "teardown 4200001", "blank render-window", "close web view render-window",
                "close render-window"}));
  EXPECT_TRUE(windows.open.empty());
  EXPECT_EQ(record(), "inactive complete 1/1 -");
  EXPECT_EQ(export_names(), std::vector<std::string>{"cover.png"});
  const auto image = testing::decode_png(testing::read_bytes(*path));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 8u);
  EXPECT_EQ(image->height, 6u);
  // Premultiplied (0x20, 0x40, 0x60) at alpha 0x80 stored straight.
  EXPECT_EQ(Bytes(image->pixels.begin(), image->pixels.begin() + 4), (Bytes{0x40, 0x80, 0xBF, 0x80}));
  ASSERT_TRUE(image->icc);
  EXPECT_TRUE(testing::is_profile_of(*image->icc, testing::kKnownSrgb));
}

// Guards the debug window and the P3 road: shown, settle=balanced, no placement, P3 snapshot and
// profile, JPEG under a generated name.
TEST_F(StillExport, DebugWindowAndDisplayP3) {
  debug_value = "YES";
  auto o = options("", "JPEG");
  o.color_space = " p3";
  auto path = start_browser_snapshot(o, context);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (exports() / "snapshot_20260102_030405.jpg").string());
  EXPECT_NE(windows.steps[0].find("debug true"), std::string::npos);
  EXPECT_NE(windows.steps[0].find("&settle=balanced&"), std::string::npos);
  EXPECT_EQ(windows.steps[1], "prepare render-window debug true");
  EXPECT_EQ(std::count(windows.steps.begin(), windows.steps.end(), "place render-window"), 0);
  EXPECT_EQ(windows.snapshot_color, "display-p3");
  const auto image = testing::decode_jpeg(testing::read_bytes(*path));
  ASSERT_TRUE(image && image->icc);
  EXPECT_TRUE(testing::is_profile_of(*image->icc, testing::kKnownDisplayP3));
}

// Guards the refusals: what each answers and what it leaves of the shared state.
TEST_F(StillExport, RefusalsAnswerTheirTextAndLeaveWhatTheyShould) {
  // Before any state changes.
  const std::uint64_t session = render_session_number();
  auto bad = options();
  bad.fps = 0;
  EXPECT_EQ(start_browser_snapshot(bad, context).error(), "Invalid image export dimensions or frame rate");
  EXPECT_EQ(start_browser_snapshot(options("cover", "tiff"), context).error(), "Unsupported image format");
  update_render_progress([](BrowserRenderProgress& p) {
    p.active = true;
    p.stage = "rendering";
    p.total_frames = 300;
  });
  EXPECT_EQ(start_browser_snapshot(options(), context).error(), "Another export is already running");
  EXPECT_EQ(record(), "active rendering 0/300 -");
  EXPECT_EQ(render_session_number(), session);
  EXPECT_TRUE(windows.steps.empty());
  update_render_progress([](BrowserRenderProgress& p) { p.active = false; });

  // Inside the export, before any window.
  struct Case {
    std::string name;
    std::optional<std::string> library_error;
    bool exports_is_a_file;
    std::string error;
  };
  const Case cases[] = {
      {"sub/x.png", std::nullopt, false, "Image output filename must be a filename, not a path"},
      {"cover", "Could not determine pictures directory", false, "Could not determine pictures directory"},
      {"cover", std::nullopt, true, "Could not create image export directory: Not a directory"},
  };
  for (const Case& c : cases) {
    library_error = c.library_error;
    if (c.exports_is_a_file) std::ofstream(exports()) << "x";
    EXPECT_EQ(start_browser_snapshot(options(c.name), context).error(), c.error) << c.name;
    EXPECT_EQ(record(), "inactive error 0/1 " + c.error);
    std::filesystem::remove(exports());
  }
  EXPECT_TRUE(windows.steps.empty());
}

// Guards supersede at each wait and before saving: answered "Render superseded", the record as the
// cancel left it, no file, and the window left to the cancel.
TEST_F(StillExport, CancelAtEachWaitSupersedes) {
  for (const std::string at : {"prepare render-window debug false", "set frame 5", "snapshot 8x6 srgb"}) {
    FakeRenderWindows fresh;
    context.host = &fresh;
    int seen = 0;
    const int wanted = at == "set frame 5" ? 2 : 1;  // the second pass for set frame
    fresh.on_step = [&](const std::string& step) {
      if (step == at && ++seen == wanted) cancel_browser_render(ExportHost{}, 0ms);
    };
    auto done = start_browser_snapshot(options(), context);
    EXPECT_EQ(done.error(), "Render superseded") << at;
    EXPECT_EQ(record(), "inactive error 0/1 Cancelled by user") << at;
    EXPECT_TRUE(std::find(fresh.steps.begin(), fresh.steps.end(), "blank render-window") == fresh.steps.end()) << at;
    EXPECT_TRUE(export_names().empty()) << at;
  }
}

// Guards the time-outs (virtual time) and the page's own error.
TEST_F(StillExport, TimeOutsAndPageErrors) {
  struct Case {
    FakeRenderWindows::Page page;
    std::uint32_t start;
    std::string error;
    std::int64_t about_ms;
  };
  const Case cases[] = {
      {FakeRenderWindows::Page::Never, 5,
       "Timeout waiting for render window to signal readiness. The render page may have failed to load or did not "
       "call signal_render_ready.",
       30000},
      {FakeRenderWindows::Page::Once, 0, "Timeout waiting for frame 0 warm-up pass 2", 15000},
      {FakeRenderWindows::Page::Once, 5, "Timeout waiting for frame 5 warm-up pass 2", 60000},
      {FakeRenderWindows::Page::Error, 5, "page exploded", 40},
  };
  for (const Case& c : cases) {
    FakeRenderWindows fresh;
    fresh.page = c.page;
    context.host = &fresh;
    auto o = options();
    o.start_frame = c.start;
    EXPECT_EQ(start_browser_snapshot(o, context).error(), c.error);
    EXPECT_NEAR(static_cast<double>(fresh.now_ms), static_cast<double>(c.about_ms + 60), 100) << c.error;
    EXPECT_EQ(record(), "inactive error 0/1 " + c.error);
    EXPECT_TRUE(fresh.open.empty()) << "a failed export leaves no window: " << c.error;
  }
}

// Guards the failures after the window exists: each answers its text, and from the temporary
// file's creation on nothing stays in Exports.
TEST_F(StillExport, LateFailuresLeaveNoFileAndNoWindow) {
  struct Case {
    std::string what;
    std::function<void(FakeRenderWindows&, StartBrowserSnapshotOptions&)> arrange;
    std::string error;  // a prefix
  };
  const Case cases[] = {
      {"window creation", [](auto& w, auto&) { w.create_error = "no display"; },
       "Failed to create render window: no display"},
      {"stuck main thread", [](auto& w, auto&) { w.prepare_error = "timed out waiting for the main thread"; },
       "Failed to get NSWindow: timed out waiting for the main thread"},
      {"set-frame script", [](auto& w, auto&) { w.evaluate_error = "ReferenceError"; },
       "Failed to warm render frame 5 pass 2: ReferenceError"},
      {"snapshot with a message", [](auto& w, auto&) { w.snapshot_error = "Failed to capture window snapshot"; },
       "Failed to capture window snapshot"},
      {"snapshot without one", [](auto& w, auto&) { w.snapshot_error = ""; }, "WKWebView snapshot failed"},
      {"encoder", [](auto&, auto& o) { o.width = 16384; o.format = "webp"; }, "WEBP encode failed: "},
      {"cancel flag before saving",
       [](auto& w, auto&) {
         w.on_step = [](const std::string& step) {
           if (step.starts_with("teardown")) set_render_cancel_flag(true);
         };
       },
       "Render cancelled"},
      {"rename over a folder",
       [this](auto&, auto&) { std::filesystem::create_directories(exports() / "cover.png" / "inside"); },
       "Could not save image export: "},
  };
  for (const Case& c : cases) {
    FakeRenderWindows fresh;
    context.host = &fresh;
    auto o = options();
    c.arrange(fresh, o);
    auto done = start_browser_snapshot(o, context);
    ASSERT_FALSE(done) << c.what;
    EXPECT_TRUE(done.error().starts_with(c.error)) << c.what << ": " << done.error();
    EXPECT_EQ(record(), "inactive error 0/1 " + done.error()) << c.what;
    EXPECT_TRUE(fresh.open.empty()) << c.what;
    for (const std::string& name : export_names()) EXPECT_FALSE(name.ends_with(".tmp")) << c.what << ": " << name;
    std::filesystem::remove_all(exports());
    set_render_cancel_flag(false);
  }
}

// Guards the wait for a leftover render window: a close request, lookups 25 ms apart until it is
// gone, then 250 ms more; the new window only after that.
TEST_F(StillExport, ClosesALeftoverWindowFirst) {
  windows.open.insert("render-window");
  windows.closes_until_gone = 4;
  std::int64_t created_at = -1;
  windows.on_step = [&](const std::string& step) {
    if (step.starts_with("create")) created_at = windows.now_ms;
  };
  ASSERT_TRUE(start_browser_snapshot(options(), context));
  EXPECT_EQ(windows.steps.front(), "close render-window");
  EXPECT_EQ(created_at, 3 * 25 + 250);
}

TEST(SnapshotPixels, SwapsToRgbaAndUnpremultiplies) {
  struct Case {
    Bytes bgra;
    Bytes rgba;
  };
  const Case cases[] = {
      {{10, 20, 30, 255}, {30, 20, 10, 255}},     // opaque: a swap only
      {{10, 20, 30, 0}, {30, 20, 10, 0}},         // fully transparent: bytes kept
      {{0, 64, 128, 128}, {255, 128, 0, 128}},    // half: doubled, rounded, at most 255
      {{1, 1, 1, 1}, {255, 255, 255, 1}},
      {{200, 0, 0, 100}, {0, 0, 255, 100}},       // a colour above alpha (not premultiplied) is capped
      {{1, 2, 3, 255, 9}, {3, 2, 1, 255, 9}},     // a trailing partial pixel is left alone
  };
  for (const Case& c : cases) {
    Bytes pixels = c.bgra;
    bgra_premultiplied_to_rgba(pixels);
    EXPECT_EQ(pixels, c.rgba);
  }
}

std::int32_t copy_needing(std::int32_t size, std::int32_t second, const char*, std::uint8_t* out, std::int32_t capacity) {
  static int calls = 0;
  if (capacity < size) return ++calls == 1 ? -size : second;
  std::fill(out, out + size, 7);
  return size;
}

TEST(IccProfileFetch, EnlargesOnceAndTakesNothingElse) {
  const auto big = [](const char* n, std::uint8_t* o, std::int32_t c) { return copy_needing(70000, 0, n, o, c); };
  EXPECT_EQ(fetch_icc_profile(+big, "srgb").size(), 70000u);
  EXPECT_TRUE(fetch_icc_profile(+[](const char*, std::uint8_t*, std::int32_t) { return 0; }, "srgb").empty());
  // Asking for more again after the enlargement gives no profile.
  EXPECT_TRUE(fetch_icc_profile(+[](const char*, std::uint8_t*, std::int32_t) { return -80000; }, "srgb").empty());
  const auto real = fetch_icc_profile(&export_color_space_icc_profile, "display-p3");
  EXPECT_TRUE(testing::is_profile_of(real, testing::kKnownDisplayP3));
}

}  // namespace
}  // namespace fw::exports
