// The render snapshot's argument checks, in their order, the error-buffer rules, and the order of
// its sources: the window capture first, the web view's snapshot after the logged fallback.
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export_helpers.h"
#include "export_helpers/render_snapshot.h"

namespace {

// Guards the order and texts of the refusals, sizes computed in 64 bits.
TEST(RenderSnapshotArguments, RefusalsComeInOrderWithTheirTexts) {
  std::vector<std::uint8_t> pixels(64 * 64 * 4);
  const auto length = static_cast<std::int32_t>(pixels.size());
  struct Case {
    FwWindowRef window;
    std::int32_t width, height;
    std::uint8_t* out;
    std::int32_t out_len;
    const char* text;
  } cases[] = {
      {0, 0, 0, nullptr, 0, "ns_window_ptr is null"},
      {0, 64, 64, pixels.data(), length, "ns_window_ptr is null"},
      {1, 0, 64, pixels.data(), length, "Invalid snapshot output buffer parameters"},
      {1, 64, -1, pixels.data(), length, "Invalid snapshot output buffer parameters"},
      {1, 64, 64, nullptr, length, "Invalid snapshot output buffer parameters"},
      {1, 64, 64, pixels.data(), 0, "Invalid snapshot output buffer parameters"},
      {1, 64, 64, pixels.data(), length - 1, "Output buffer is too small for requested dimensions"},
      // 65536 × 4 × 65536 overflows 32 bits; the check does not.
      {1, 65536, 65536, pixels.data(), length, "Output buffer is too small for requested dimensions"},
  };
  for (const Case& c : cases) {
    char error[128];
    std::memset(error, 'x', sizeof error);
    EXPECT_EQ(webview_snapshot_bgra(c.window, c.width, c.height, c.out, c.out_len, "srgb", error, sizeof error), 0);
    EXPECT_STREQ(error, c.text) << c.width << "x" << c.height << " in " << c.out_len;
  }
}

// Guards the caller's error buffer: cut to capacity − 1 and terminated, nothing written without room.
TEST(RenderSnapshotArguments, ErrorBufferIsCutTerminatedOrLeftAlone) {
  char error[8];
  std::memset(error, 'x', sizeof error);
  EXPECT_EQ(webview_snapshot_bgra(0, 1, 1, nullptr, 0, nullptr, error, 6), 0);
  EXPECT_EQ(std::string(error), "ns_wi");
  EXPECT_EQ(error[6], 'x');

  std::memset(error, 'x', sizeof error);
  EXPECT_EQ(webview_snapshot_bgra(0, 1, 1, nullptr, 0, nullptr, error, 1), 0);
  EXPECT_EQ(error[0], '\0');
  EXPECT_EQ(error[1], 'x');

  std::memset(error, 'x', sizeof error);
  EXPECT_EQ(webview_snapshot_bgra(0, 1, 1, nullptr, 0, nullptr, error, 0), 0);
  EXPECT_EQ(error[0], 'x');
  EXPECT_EQ(webview_snapshot_bgra(0, 1, 1, nullptr, 0, nullptr, nullptr, 64), 0);
}

constexpr const char* kFallbackLine =
    "[SCK-image] ScreenCaptureKit capture failed, falling back to WKWebView snapshot\n";

// A source picture of one BGRA colour.
fw::native::SampleRef captured(int width, int height, std::uint32_t bgra) {
  auto image = fw::native::SampleRef::allocate(width, height);
  for (int i = 0; i < width * height; ++i) std::memcpy(image->pixels.get() + i * 4, &bgra, 4);
  return image;
}

fw::native::SurfaceRef web_view_picture(int width, int height, std::uint32_t argb) {
  fw::native::SurfaceRef surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)};
  cairo_t* cr = cairo_create(surface.get());
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  return surface;
}

// Guards the order of the sources: a capture that answers is used alone; one that fails is followed
// by the fallback line and the web view's snapshot, whose failure text is the call's.
TEST(RenderSnapshotSources, CaptureFirstThenLoggedFallbackToTheWebView) {
  constexpr std::uint32_t kCaptured = 0xFF2040C0;  // B, G, R, A in memory: C0 40 20 FF
  constexpr std::uint32_t kWebView = 0xFF10A050;
  struct Case {
    const char* name;
    bool capture_works;
    bool web_view_works;
    int answer;
    std::vector<std::string> calls;
    bool logged;
    std::uint32_t pixel;
    const char* error;
  } cases[] = {
      {"capture answers", true, true, 1, {"capture"}, false, kCaptured, ""},
      {"capture fails", false, true, 1, {"capture", "web view"}, true, kWebView, ""},
      {"both fail", false, false, 0, {"capture", "web view"}, true, 0, "WKWebView not found in render window"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    fw::native::SnapshotSources sources{
        [&](FwWindowRef window, int width, int height) -> std::expected<fw::native::SampleRef, std::string> {
          calls.push_back("capture");
          EXPECT_EQ(window, 7u);
          if (!c.capture_works) return std::unexpected(std::string("the window is not redirected"));
          return captured(width, height, kCaptured);
        },
        [&](FwWindowRef) -> std::expected<fw::native::SurfaceRef, std::string> {
          calls.push_back("web view");
          if (!c.web_view_works) return std::unexpected(std::string("WKWebView not found in render window"));
          return web_view_picture(32, 16, kWebView);  // scaled to fill the buffer
        },
    };
    std::vector<std::uint8_t> pixels(16 * 8 * 4, 0x5A);
    char error[128] = {};
    ::testing::internal::CaptureStderr();
    const int answer = fw::native::snapshot_bgra_from(sources, 7, 16, 8, pixels.data(),
                                                      static_cast<std::int32_t>(pixels.size()), "srgb", error,
                                                      sizeof error);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
    EXPECT_EQ(log.find(kFallbackLine) != std::string::npos, c.logged) << c.name << ": " << log;
    EXPECT_STREQ(error, c.error) << c.name;
    if (answer != 1) continue;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      std::uint32_t got = 0;
      std::memcpy(&got, &pixels[i], 4);
      ASSERT_EQ(got, c.pixel) << c.name << " at pixel " << i / 4;
    }
  }
}

}  // namespace
