// The render snapshot on the rig's X server, in process: painted Xlib windows through the window
// capture, a foreign unmapped window answered with the not-found text, a parked render window
// redirected from its creation through its own pixels (equal to its web view's snapshot), WebKitGTK
// views never redirected (parked) or hidden through their own snapshot after the logged fallback,
// from a worker and from the main thread (also under GDK_SCALE=2, registered a second time), a
// parked view that keeps painting into its window's pixels, and the export activity and lock answer
// against the rig's X screen saver and session bus.
// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>


#include "export_helpers.h"
#include "sck.h"
#include "export_helpers/fake_desktop_bus.h"
#include "export_helpers/render_snapshot.h"
#include "sck/stream_cache.h"
#include "webview/main_loop_test_support.h"
#include "webview/web_view_snapshot.h"

namespace {

using namespace std::chrono_literals;
using Pixel = std::array<int, 4>;  // B, G, R, A as stored


using webview::test_support::pump_until;

struct Snapshot {
  int answer = 0;
  std::string error;
  std::vector<std::uint8_t> pixels;
  int width = 0;
  Pixel at(int x, int y) const {
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Snapshot snapshot(FwWindowRef window, int width, int height, const char* color_space) {
  Snapshot s;
  s.width = width;
  s.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0x5A);
  char error[512] = {};
  s.answer = webview_snapshot_bgra(window, width, height, s.pixels.data(), static_cast<int32_t>(s.pixels.size()),
                                   color_space, error, sizeof error);
  s.error = error;
  return s;
}

// The same from a worker thread while this (main) thread keeps the main context turning.
Snapshot snapshot_from_worker(FwWindowRef window, int width, int height, const char* color_space) {
  Snapshot s;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    s = snapshot(window, width, height, color_space);
    finished = true;
  });
  pump_until([&] { return finished.load(); }, 20s);
  worker.join();
  return s;
}

void expect_near(const Pixel& got, const Pixel& want, int tolerance, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c << " got " << got[0] << "," << got[1] << ","
                                            << got[2] << "," << got[3];
}

class RenderSnapshot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs the rig's X server";
    webview_set_snapshot_hook(&webview::start_x11_window_snapshot, nullptr);
  }
  static Display* display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }
};

// ---- Xlib windows -------------------------------------------------------------------------------

// An override-redirect window of four coloured quadrants (child windows), at (x, y) in the root.
struct QuadrantWindow {
  Display* dpy;
  Window window = 0;
  Window children[4] = {};
  static constexpr unsigned long kColours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};  // TL, TR, BL, BR

  QuadrantWindow(Display* display, int x, int y, int width, int height) : dpy(display) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    window = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, width, height, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    for (int q = 0; q < 4; ++q) {
      children[q] = XCreateSimpleWindow(dpy, window, (q % 2) * width / 2, (q / 2) * height / 2, width / 2,
                                        height / 2, 0, 0, kColours[q]);
      XMapWindow(dpy, children[q]);
    }
    XMapWindow(dpy, window);
    XSync(dpy, False);
  }
  ~QuadrantWindow() {
    XDestroyWindow(dpy, window);
    XSync(dpy, False);
  }
  static Pixel pixel(int quadrant) {
    const unsigned long rgb = kColours[quadrant];
    return {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF), 255};
  }
};

// Guards the window-capture path: exact at its own size, scaled down to the buffer, also when the
// window is parked with only 6 pixels on screen, and later paints seen by the next shot.
TEST_F(RenderSnapshot, PaintedXlibWindowIsCapturedExactlyAndScaledDown) {
  for (const int top : {100, 6 - 120}) {
    QuadrantWindow painted(display(), 40, top, 160, 120);
    Snapshot exact;
    ASSERT_TRUE(pump_until([&] { return (exact = snapshot(painted.window, 160, 120, "srgb")).answer == 1 &&
                                        exact.at(20, 20) == QuadrantWindow::pixel(0); }, 10s))
        << exact.error;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        const int quadrant = (x >= 80) + 2 * (y >= 60);
        ASSERT_EQ(exact.at(x, y), QuadrantWindow::pixel(quadrant)) << "at " << x << "," << y << " top " << top;
      }
    }
    const Snapshot half = snapshot(painted.window, 80, 60, nullptr);
    ASSERT_EQ(half.answer, 1) << half.error;
    for (int q = 0; q < 4; ++q) EXPECT_EQ(half.at(20 + (q % 2) * 40, 15 + (q / 2) * 30), QuadrantWindow::pixel(q)) << q;
    // Later paints reach the next shot (off screen as well): the window stays redirected.
    XSetWindowBackground(display(), painted.children[0], 0xFFFFFF);
    XClearWindow(display(), painted.children[0]);
    XSync(display(), False);
    Snapshot repainted;
    EXPECT_TRUE(pump_until([&] { return (repainted = snapshot(painted.window, 160, 120, "srgb")).answer == 1 &&
                                        repainted.at(20, 20) == Pixel{255, 255, 255, 255}; }, 10s))
        << "top " << top << ": " << repainted.error;
  }
}

// Guards a window that cannot be captured and holds no web view of this process.
TEST_F(RenderSnapshot, UnmappedForeignWindowFallsBackToTheNotFoundText) {
  const Window unmapped = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 0, 0, 64, 64, 0, 0, 0);
  XSync(display(), False);
  const Snapshot s = snapshot(unmapped, 64, 64, "srgb");
  EXPECT_EQ(s.answer, 0);
  EXPECT_EQ(s.error, "WKWebView not found in render window");
  const Snapshot worker = snapshot_from_worker(unmapped, 64, 64, "srgb");
  EXPECT_EQ(worker.error, "WKWebView not found in render window");
  XDestroyWindow(display(), unmapped);
}

// ---- Web views ----------------------------------------------------------------------------------

// A GTK window with one web view showing red on the left half and blue on the right; the page counts
// its animation frames in the title and paints the count (mod 256) as the green of the 8 × 8 square
// at the top right.
struct PageWindow {
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 160;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;

  // A still page (no animation): a gradient, rounded shapes and text, which the window capture and
  // the web view's snapshot must paint alike.
  static constexpr const char* kStillPage =
      "<html><body style='margin:0;background:linear-gradient(135deg,#102040,#e0a030)'>"
      "<div style='position:fixed;left:20px;top:16px;width:120px;height:70px;border-radius:18px;"
      "background:rgba(255,255,255,0.6)'></div>"
      "<p style='position:fixed;left:30px;top:90px;margin:0;font:bold 22px sans-serif;color:#fff'>Frame 12</p>"
      "<script>requestAnimationFrame(() => requestAnimationFrame(() => { document.title = 'painted'; }));</script>"
      "</body></html>";

  // `redirected`: as a render window is made, redirected before its first map; `gl`: painted with
  // GL compositing, else on the software paint path.
  PageWindow(bool parked, const char* page, bool redirected, bool gl) : PageWindow(parked, page, redirected, gl, 0) {}
  explicit PageWindow(bool parked) : PageWindow(parked, nullptr, false, true, 0) {}

 private:
  PageWindow(bool parked, const char* page, bool redirected, bool gl, int) {
    // Parked windows are placed exactly where they are put (no window manager clamps them on screen).
    window = gtk_window_new(parked ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    // A box between window and view: the search goes down the widget tree.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    if (!gl)
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (page != nullptr) webkit_web_view_load_html(view, page, nullptr);
    else webkit_web_view_load_html(view,
                              "<html><body style='margin:0'>"
                              "<div style='position:fixed;left:0;top:0;width:50vw;height:100vh;background:#ff0000'></div>"
                              "<div style='position:fixed;right:0;top:0;width:50vw;height:100vh;background:#0000ff'></div>"
                              "<div id='tick' style='position:fixed;right:0;top:0;width:8px;height:8px'></div>"
                              "<script>let n = 0; const square = document.getElementById('tick');"
                              "const tick = () => { document.title = String(++n);"
                              "square.style.background = `rgb(0,${n % 256},0)`;"
                              "requestAnimationFrame(tick); }; requestAnimationFrame(tick);</script>"
                              "</body></html>",
                              nullptr);
    if (parked) {
      // As a render window is parked: see-through, click-through, all but 6 pixels below the top edge.
      gtk_widget_set_opacity(window, 0.0);
      gtk_window_move(GTK_WINDOW(window), 0, 6 - kHeight);
    }
    if (redirected) {
      gtk_widget_realize(window);
      EXPECT_EQ(framewell_redirect_render_window(xid()), 1);
    }
    gtk_widget_show_all(window);
    if (parked) {
      cairo_region_t* nothing = cairo_region_create();
      gdk_window_input_shape_combine_region(gtk_widget_get_window(window), nothing, 0, 0);
      cairo_region_destroy(nothing);
    }
  }

 public:
  ~PageWindow() { gtk_widget_destroy(window); }

  FwWindowRef xid() const { return gdk_x11_window_get_xid(gtk_widget_get_window(window)); }
  long frames() const {
    const char* title = webkit_web_view_get_title(view);
    return title != nullptr ? std::atol(title) : 0;
  }
  bool painted() const {
    const char* title = webkit_web_view_get_title(view);
    return title != nullptr && std::string(title) == "painted";
  }
};

constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kBlue{255, 0, 0, 255};
constexpr Pixel kRedInP3{35, 51, 234, 255};
constexpr Pixel kBlueInP3{245, 0, 0, 255};

void expect_halves(const Snapshot& s, int width, int height, const Pixel& left, const Pixel& right, const std::string& what) {
  ASSERT_EQ(s.answer, 1) << what << ": " << s.error;
  expect_near(s.at(width / 4, height / 2), left, 2, what + " left");
  expect_near(s.at(3 * width / 4, height / 2), right, 2, what + " right");
  expect_near(s.at(1, 1), left, 2, what + " corner");
  expect_near(s.at(width - 2, height - 2), right, 2, what + " corner");
}

constexpr const char* kFallbackLine = "[SCK-image] ScreenCaptureKit capture failed, falling back to WKWebView snapshot";

// Guards a parked window with a web view that was never redirected, at the window's size and at
// half of it, in sRGB and in Display P3, from the main thread and from a worker: its pixels off
// screen are lost, so each shot logs the fallback and the view's own snapshot answers (never the
// one-shot image of another client's window).
TEST_F(RenderSnapshot, ParkedWebViewThroughItsWebViewSnapshot) {
  PageWindow page(/*parked=*/true);
  ASSERT_TRUE(pump_until([&] { return page.frames() > 5; })) << "the page never painted";
  const int w = PageWindow::kWidth;
  const int h = PageWindow::kHeight;
  ::testing::internal::CaptureStderr();
  const Snapshot main_thread = snapshot(page.xid(), w, h, "srgb");
  const Snapshot half = snapshot_from_worker(page.xid(), w / 2, h / 2, "srgb");
  const Snapshot p3 = snapshot_from_worker(page.xid(), w, h, " Display-P3 ");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("[SCK]"), std::string::npos) << log;
  std::size_t fallbacks = 0;
  for (std::size_t at = log.find(kFallbackLine); at != std::string::npos; at = log.find(kFallbackLine, at + 1)) ++fallbacks;
  EXPECT_EQ(fallbacks, 3u) << log;
  expect_halves(main_thread, w, h, kRed, kBlue, "main thread, sRGB");
  expect_halves(half, w / 2, h / 2, kRed, kBlue, "worker, half");
  expect_halves(p3, w, h, kRedInP3, kBlueInP3, "worker, P3");
}

// The web view's snapshot drawn as the fallback draws it.
Snapshot web_view_only(FwWindowRef window, int width, int height, const char* color_space) {
  Snapshot s;
  s.width = width;
  s.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0x5A);
  const fw::native::SnapshotSources sources{
      [](FwWindowRef, int, int) -> std::expected<fw::native::SampleRef, std::string> {
        return std::unexpected(std::string("web view only"));
      },
      &fw::native::take_web_view_snapshot};
  char error[512] = {};
  s.answer = fw::native::snapshot_bgra_from(sources, window, width, height, s.pixels.data(),
                                            static_cast<int32_t>(s.pixels.size()), color_space, error, sizeof error);
  s.error = error;
  return s;
}

// Guards the window capture of a parked render window redirected from its creation, on both paint
// paths: it answers without the fallback, from a worker and from the main thread, and its picture is
// the web view's snapshot, pixel for pixel on the software path and within one step per channel
// with GL compositing (whose gradients round apart from the snapshot's painting). Under GDK_SCALE=2
// the window is twice the buffer: the web view answers.
TEST_F(RenderSnapshot, RedirectedRenderWindowIsCapturedAsItsWebViewPaintsIt) {
  const char* scale = std::getenv("GDK_SCALE");
  const bool captured = scale == nullptr || std::string(scale) == "1";
  for (const bool gl : {false, true}) {
    const std::string path = gl ? "GL compositing" : "software";
    PageWindow page(/*parked=*/true, PageWindow::kStillPage, /*redirected=*/true, gl);
    ASSERT_TRUE(pump_until([&] { return page.painted(); })) << path << ": the page never painted";
    const int w = PageWindow::kWidth;
    const int h = PageWindow::kHeight;
    const Snapshot reference = web_view_only(page.xid(), w, h, "srgb");
    ASSERT_EQ(reference.answer, 1) << path << ": " << reference.error;
    ::testing::internal::CaptureStderr();
    const Snapshot worker = snapshot_from_worker(page.xid(), w, h, "srgb");
    const Snapshot main_thread = snapshot(page.xid(), w, h, "srgb");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find(kFallbackLine) == std::string::npos, captured) << path << ": " << log;
    // GL compositing rounds gradients and anti-aliased edges apart from the snapshot's painting:
    // within one step, but for edge pixels, which stay few and near.
    const bool rounded = gl && captured;
    for (const Snapshot* shot : {&worker, &main_thread}) {
      const std::string what = path + (shot == &worker ? ", worker" : ", main thread");
      ASSERT_EQ(shot->answer, 1) << what << ": " << shot->error;
      int apart = 0;  // pixels more than one step apart
      int widest = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const Pixel got = shot->at(x, y);
          const Pixel want = reference.at(x, y);
          int step = 0;
          for (int c = 0; c < 4; ++c) step = std::max(step, std::abs(got[c] - want[c]));
          widest = std::max(widest, step);
          if (step <= (rounded ? 1 : 0)) continue;
          if (!rounded && apart < 5)
            ADD_FAILURE() << what << " at " << x << "," << y << ": " << got[0] << "," << got[1] << "," << got[2]
                          << " against " << want[0] << "," << want[1] << "," << want[2];
          ++apart;
        }
      }
      if (rounded) {
        EXPECT_LT(apart, w * h / 100) << what;
        EXPECT_LE(widest, 24) << what;
      } else {
        EXPECT_EQ(apart, 0) << what;
      }
    }
  }
}

// Guards the web-view path of a hidden window (which the capture cannot read): scaled to fill the
// buffer (a 2× image under GDK_SCALE=2 too), from both threads.
TEST_F(RenderSnapshot, HiddenWebViewThroughTheWebViewSnapshot) {
  PageWindow page(/*parked=*/false);
  ASSERT_TRUE(pump_until([&] { return page.frames() > 5; })) << "the page never painted";
  gtk_widget_hide(page.window);
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(page.window); }));
  const int w = PageWindow::kWidth;
  const int h = PageWindow::kHeight;
  expect_halves(snapshot(page.xid(), w, h, "srgb"), w, h, kRed, kBlue, "main thread");
  expect_halves(snapshot_from_worker(page.xid(), w / 2, h / 2, "srgb"), w / 2, h / 2, kRed, kBlue, "worker, half");
  expect_halves(snapshot_from_worker(page.xid(), w, h, "p3"), w, h, kRedInP3, kBlueInP3, "worker, P3");
}

// Guards that WebKitGTK keeps animating a parked render window: mapped, undecorated, opacity 0,
// click-through and all but 6 pixels off screen.
TEST_F(RenderSnapshot, ParkedWebViewKeepsPainting) {
  PageWindow page(/*parked=*/true);
  ASSERT_TRUE(pump_until([&] { return page.frames() > 5; })) << "the page never painted";
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(page.window), &x, &y);
  EXPECT_EQ(y, 6 - PageWindow::kHeight) << "six pixels on screen";
  const long before = page.frames();
  EXPECT_TRUE(pump_until([&] { return page.frames() >= before + 60; }, 20s))
      << "animation frames stalled at " << page.frames() << " (window at " << x << "," << y << ")";
  // The frames reach the window's pixels, also the part off screen: one-shot window images taken
  // from a worker see the square's green change.
  std::set<int> greens;
  const bool changed = pump_until([&] {
    std::atomic<bool> finished{false};
    fw::native::SampleRef image;
    std::thread worker([&] {
      image = fw::native::cached_one_shot_for_window(page.xid(), PageWindow::kWidth, PageWindow::kHeight);
      finished = true;
    });
    pump_until([&] { return finished.load(); }, 20s);
    worker.join();
    if (image) greens.insert(image->pixels[(3 * image->stride) + (PageWindow::kWidth - 4) * 4 + 1]);
    return greens.size() >= 5;
  }, 20s);
  EXPECT_TRUE(changed) << greens.size() << " distinct greens";
}

// ---- Export activity and lock -------------------------------------------------------------------

// Guards the X screen saver: held off while a token lives, back on after its end.
TEST_F(RenderSnapshot, ScreenSaverStaysOffWhileATokenLives) {
  Display* dpy = display();
  // A 1 s screen saver for this test; the server's own settings come back however it ends.
  struct SaverSettings {
    Display* dpy;
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    explicit SaverSettings(Display* d) : dpy(d) {
      XGetScreenSaver(dpy, &timeout, &interval, &blanking, &exposures);
      XSetScreenSaver(dpy, 1, 0, DontPreferBlanking, AllowExposures);
      XForceScreenSaver(dpy, ScreenSaverReset);
      XSync(dpy, False);
    }
    ~SaverSettings() {
      XSetScreenSaver(dpy, timeout, interval, blanking, exposures);
      XForceScreenSaver(dpy, ScreenSaverReset);
      XSync(dpy, False);
    }
  } settings(dpy);
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  const std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info_owner(info, XFree);
  const auto state = [&] {
    XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info);
    return info->state;
  };

  void* token = framewell_begin_export_activity();
  ASSERT_NE(token, nullptr);
  // Three times the saver's time-out pass without it starting.
  const auto until = std::chrono::steady_clock::now() + 3s;
  bool came_on = false;
  while (std::chrono::steady_clock::now() < until && !came_on) {
    came_on = state() == ScreenSaverOn;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(came_on) << "the screen saver started while an export activity lived";
  framewell_end_export_activity(token);
  EXPECT_TRUE(pump_until([&] { return state() == ScreenSaverOn; }, 15s)) << "the screen saver never came back";
}

// Guards the calls on the rig's session bus: Inhibit with the export's texts, UnInhibit of its
// cookie, and GetActive as the lock answer.
TEST_F(RenderSnapshot, ScreenSaverServiceOnTheSessionBusSeesInhibitAndAnswersTheLock) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "the rig provides a session bus";
  EXPECT_EQ(framewell_render_session_locked(), 0) << "the rig's bus has no screen saver";
  {
    fw::native::testing::FakeDesktopBus fake(address, {.screen_saver_active = true});
    ASSERT_TRUE(fake.ok());
    EXPECT_EQ(framewell_render_session_locked(), 1);
    void* token = framewell_begin_export_activity();
    framewell_end_export_activity(token);
    const auto calls = fake.calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"GetActive", "Inhibit(Framewell,Exporting a Framewell video)=77",
                                               "UnInhibit(77)"}));
  }
  EXPECT_TRUE(pump_until([] { return framewell_render_session_locked() == 0; }, 5s));
}

}  // namespace
