// The render test card in a real WebKitGTK window on the rig's X server: its picture (the red
// quarter over the frame's grey), its readiness band read back by the probe decoder (the frame, or
// the next one for "stale-probe"), and its readiness reports after load and after each set-frame
// call ("once" reports only the first).
#include "test_rig/test_rig_render_card.h"

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/readiness_probe.h"
#include "export_helpers.h"
#include "webview/invoke.h"
#include "webview/main_loop_test_support.h"
#include "webview/web_view_snapshot.h"

namespace fw {
namespace {

using namespace std::chrono_literals;
using webview::test_support::pump_until;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kBand = 18;

struct Card {
  std::unique_ptr<webview::App> app;
  std::vector<std::string> reports;  // "<frame>/<session>" per signal_render_ready
};

#if FRAMEWELL_TEST_RIG

Card open_app() {
  Card card;
  const auto key = webview::generate_invoke_key();
  webview::AppOptions options;
  options.invoke_key = *key;
  auto app = webview::App::create(options);
  EXPECT_TRUE(app) << app.error();
  card.app = std::move(*app);
  serve_bundle_files(*card.app, [](const webview::SchemeRequest&) {
    webview::Response missing;
    missing.status = 404;
    return missing;
  });
  return card;
}

webview::Window* open_card(Card& card, const std::string& label, const std::string& mode, int frame) {
  card.app->set_invoke_handler([&card](webview::Invocation invocation) {
    if (invocation.command == "signal_render_ready" && invocation.json()) {
      const auto& args = *invocation.json();
      card.reports.push_back(fmt::format("{}/{}", args.value("frame", -1), args.value("session", -1)));
    }
    invocation.responder.resolve(nullptr);
  });
  webview::WindowOptions o;
  o.label = label;
  o.url = fmt::format(
      "render-test-card.html?render=true&frame={}&width={}&height={}&fps=30&durationInFrames=100&settle=fast"
      "&renderSession=12&readyProbe=top-row&readyProbeHeight={}&readyProbePreFrames=0&readyProbePostFrames=0"
      "&testCard={}",
      frame, kWidth, kHeight, kBand, mode);
  o.width = kWidth;
  o.height = kHeight + kBand;
  o.decorations = false;
  o.resizable = false;
  auto window = card.app->create_window(o);
  EXPECT_TRUE(window) << window.error();
  return window ? *window : nullptr;
}

struct Picture {
  std::vector<std::uint8_t> bgra;
  std::array<int, 3> rgb(int x, int y) const {
    const std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * kWidth + x) * 4];
    return {p[2], p[1], p[0]};
  }
};

Picture snapshot(webview::Window& window) {
  Picture picture;
  picture.bgra.assign(static_cast<std::size_t>(kWidth) * (kHeight + kBand) * 4, 0);
  char error[512] = {};
  const FwWindowRef xid = gdk_x11_window_get_xid(gtk_widget_get_window(window.widget()));
  if (!webview_snapshot_bgra(xid, kWidth, kHeight + kBand, picture.bgra.data(), static_cast<int32_t>(picture.bgra.size()),
                             "srgb", error, sizeof error)) {
    picture.bgra.clear();
  }
  return picture;
}

// The frame the band shows, once it shows one.
std::optional<std::uint32_t> band_frame(webview::Window& window, Picture& last) {
  last = snapshot(window);
  if (last.bgra.empty()) return std::nullopt;
  return exports::read_readiness_probe(last.bgra, kWidth, kHeight, kBand);
}

class RenderTestCard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs the rig's X server";
    webview_set_snapshot_hook(&webview::start_x11_window_snapshot, nullptr);
  }
};

// Guards the picture and the band: red quarter, the frame's grey, the band of frame n (or n + 1),
// and a report for the URL's frame and for every set-frame call, "once" stopping after the first.
TEST_F(RenderTestCard, PaintsItsFrameAndReportsItAsItsModeSays) {
  struct Case {
    std::string mode;
    std::uint32_t band_at_37, band_at_40;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"plain", 37, 40, {"37/12", "40/12", "40/12"}},
      {"stale-probe", 38, 41, {"37/12", "40/12", "40/12"}},
      {"once", 37, 40, {"37/12"}},
  };
  Card card = open_app();
  for (const Case& c : cases) {
    card.reports.clear();
    webview::Window* window = open_card(card, "card-" + c.mode, c.mode, 37);
    ASSERT_NE(window, nullptr);
    Picture picture;
    ASSERT_TRUE(pump_until([&] { return band_frame(*window, picture) == c.band_at_37; })) << c.mode;
    EXPECT_EQ(picture.rgb(kWidth / 4, kBand + kHeight / 4), (std::array<int, 3>{255, 0, 0})) << c.mode;
    EXPECT_EQ(picture.rgb(kWidth / 2 - 1, kBand + kHeight / 2 - 1), (std::array<int, 3>{255, 0, 0})) << c.mode;
    const int grey37 = 16 + 16 * (37 % 14);
    EXPECT_EQ(picture.rgb(kWidth / 2, kBand + kHeight / 2), (std::array<int, 3>{grey37, grey37, grey37})) << c.mode;
    EXPECT_EQ(picture.rgb(kWidth - 1, kBand), (std::array<int, 3>{grey37, grey37, grey37})) << c.mode;
    // Twice the same frame: each call is answered again.
    for (int call = 0; call < 2; ++call) {
      card.app->evaluate(window->label(), "window.__FRAMEWELL_SET_FRAME(40);",
                         [](std::expected<std::string, std::string>) {});
      const std::size_t wanted = c.mode == "once" ? 1 : 2 + call;
      if (c.mode != "once") {
        ASSERT_TRUE(pump_until([&] { return card.reports.size() >= wanted; })) << c.mode;
      }
    }
    ASSERT_TRUE(pump_until([&] { return band_frame(*window, picture) == c.band_at_40; })) << c.mode;
    const int grey40 = 16 + 16 * (40 % 14);
    EXPECT_EQ(picture.rgb(kWidth / 2, kBand + kHeight / 2), (std::array<int, 3>{grey40, grey40, grey40})) << c.mode;
    // Nothing more arrives for "once" while the page keeps running.
    pump_until([] { return false; }, 300ms);
    EXPECT_EQ(card.reports, c.reports) << c.mode;
    window->destroy();
  }
}

#else

TEST_F(RenderTestCard, PaintsItsFrameAndReportsItAsItsModeSays) { GTEST_SKIP() << "a test-rig build only"; }

#endif

}  // namespace
}  // namespace fw
