// The freeze-frame and outer-capture functions on real GTK windows under the X server: what the
// window shows (read back through the window's XComposite stream), the views in its overlay, and
// XTest clicks for the activation point.
#include <gtest/gtest.h>

#include "window_freeze_frame.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <optional>
#include <vector>

#include "freeze_frame/freeze_frame_view.h"
#include "freeze_frame/outer_capture.h"
#include "sck.h"
#include "webview/main_loop_test_support.h"

namespace fw::native {
namespace {

using namespace std::chrono_literals;

using webview::test_support::pump_until;

// Runs `call` on a second thread while the main context turns, so that the functions' hop onto the
// main thread is what runs them.
template <class F>
auto from_worker(F call) {
  // Stays empty until the call has returned, which is what the pumping below waits for. Joining
  // without pumping would block the very thread the call needs.
  std::optional<decltype(call())> answer;
  std::thread worker([&] { answer = call(); });
  pump_until([&] { return answer.has_value(); });
  worker.join();
  return *answer;
}

// Opaque pixels in the order blue, green, red, alpha, without row padding: 10 × 10 gives 400
// bytes.
std::vector<std::uint8_t> solid(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = b;
    pixels[i + 1] = g;
    pixels[i + 2] = r;
    pixels[i + 3] = 255;
  }
  return pixels;
}

// True once the window manager has taken `window` on (it sets WM_STATE), so it no longer moves it.
bool managed(GdkWindow* window) {
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  const gboolean found = gdk_property_get(window, gdk_atom_intern_static_string("WM_STATE"), GDK_NONE, 0, 2, FALSE,
                                          &type, &format, &length, &data);
  g_free(data);
  return found && length > 0;
}

// A shown toplevel of 200 × 150 whose content overlay holds a green base.
struct TestWindow {
  GtkWidget* toplevel = nullptr;
  GtkWidget* overlay = nullptr;
  FwWindowRef xid = 0;

  explicit TestWindow(int x = 40, int y = 40) {
    toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(toplevel), 200, 150);
    gtk_window_move(GTK_WINDOW(toplevel), x, y);
    overlay = gtk_overlay_new();
    GtkWidget* base = gtk_drawing_area_new();
    // The green base is what a capture shows whenever no freeze frame covers it.
    g_signal_connect(base, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                       cairo_set_source_rgb(cr, 0, 1, 0);
                       cairo_paint(cr);
                       return TRUE;
                     }),
                     nullptr);
    gtk_widget_add_events(base, GDK_BUTTON_PRESS_MASK);  // presses reach the toplevel's handlers
    gtk_container_add(GTK_CONTAINER(overlay), base);
    gtk_container_add(GTK_CONTAINER(toplevel), overlay);
    gtk_widget_show_all(toplevel);
    // The tests compare positions and captured pixels, so the window has to be viewable, laid out
    // at its full width and taken on by the window manager before the constructor returns.
    pump_until([&] {
      GdkWindow* gdk = gtk_widget_get_window(toplevel);
      int origin_x = 0, origin_y = 0;  // placed by the window manager
      if (gdk) gdk_window_get_origin(gdk, &origin_x, &origin_y);
      return gdk && gdk_window_is_viewable(gdk) && gtk_widget_get_allocated_width(overlay) == 200 && origin_x >= x &&
             managed(gdk);
    });
    // Read only now, since the X window exists once the toplevel is realised.
    xid = GDK_WINDOW_XID(gtk_widget_get_window(toplevel));
  }
  ~TestWindow() {
    // The stream that `shows` may have opened on this window ends before the window does.
    sck_teardown_stream(xid);
    gtk_widget_destroy(toplevel);
  }
  int views() const {
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    int tagged = 0;
    for (GList* item = children; item; item = item->next) tagged += item->data == find_freeze_frame_view(overlay);
    g_list_free(children);
    return tagged;
  }
  // The centre pixel of the window's captured frame, once its colour is near `b, g, r`.
  bool shows(std::uint8_t b, std::uint8_t g, std::uint8_t r) const {
    const FwWindowRef window = xid;
    // Repainting and capturing take their time, so a new frame is fetched until the colour fits or
    // 15 seconds have passed.
    return pump_until([&] {
      std::vector<std::uint8_t> frame(200 * 150 * 4);
      // The snapshot runs on a worker so that this thread stays free to draw the window meanwhile.
      const int got = from_worker([&] {
        return sck_stream_snapshot_to_bgra(window, 200, 150, frame.data(), int32_t(frame.size()), 400);
      });
      if (got != 1) return false;
      // Row 75, column 100 of a 200 wide frame: pixel 15100, byte 60400.
      const std::uint8_t* p = &frame[(75 * 200 + 100) * 4];
      // Exact equality would be too strict, as the picture goes through JPEG before it is shown.
      // With 12 to spare, 243 still passes for 255 and 242 does not.
      auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
      return near(p[0], b) && near(p[1], g) && near(p[2], r);
    }, 15s);
  }
};

using SeenPoint = std::optional<std::pair<double, double>>;

// A press handler that reads the activation click while the press is the current event.
gboolean read_in_press(GtkWidget* toplevel, GdkEvent*, gpointer data) {
  double x = 0, y = 0;
  // The answer is stored only on success, so an empty SeenPoint means that no press has been read
  // yet.
  if (capture_window_activation_click(GDK_WINDOW_XID(gtk_widget_get_window(toplevel)), &x, &y) == 1)
    *static_cast<SeenPoint*>(data) = std::pair{x, y};
  // FALSE lets the press travel on to further handlers.
  return FALSE;
}

class FreezeFrameX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a display every test of the suite would fail in GTK, so the suite stops here.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X server";
    g_main_context_acquire(nullptr);  // this thread is the main thread, as under a running loop
  }
};

TEST_F(FreezeFrameX11, InstallCopyRemoveAndClearShowInTheCapture) {
  // The first window covers x from about 40 to 240, so asking for 300 keeps the two apart.
  TestWindow source, target(300, 40);
  // Proves that the capture works before any freeze frame is installed; without it, a later
  // mismatch could not be pinned on the view.
  ASSERT_TRUE(source.shows(0, 255, 0));
  // A fifth of the window in both directions, so the centre shows red only if the picture is laid
  // over the content.
  auto red = solid(40, 30, 0, 0, 255);
  EXPECT_EQ(from_worker([&] { return install_window_freeze_frame_bgra(source.xid, red.data(), 40, 30, int32_t(red.size())); }), 1);
  EXPECT_EQ(source.views(), 1);
  EXPECT_TRUE(source.shows(0, 0, 255)) << "the picture is scaled over the whole content";

  // A second install replaces the first view.
  auto blue = solid(8, 8, 255, 0, 0);
  // Called on the main thread itself this time, where from_worker went through the hop; both ways
  // have to work.
  EXPECT_EQ(install_window_freeze_frame_bgra(source.xid, blue.data(), 8, 8, int32_t(blue.size())), 1);
  EXPECT_EQ(source.views(), 1);
  EXPECT_TRUE(source.shows(255, 0, 0));

  EXPECT_EQ(from_worker([&] { return copy_window_freeze_frame(source.xid, target.xid); }), 1);
  // Compares the pointers and not the pixels: equal pointers mean that copying made no second
  // picture.
  EXPECT_EQ(freeze_frame_picture(find_freeze_frame_view(target.overlay)),
            freeze_frame_picture(find_freeze_frame_view(source.overlay)))
      << "a copy shares the picture";
  EXPECT_TRUE(target.shows(255, 0, 0));

  EXPECT_EQ(from_worker([&] { return remove_window_freeze_frame(target.xid); }), 1);
  EXPECT_EQ(target.views(), 0);
  // Green again: the base is repainted once the view is gone.
  EXPECT_TRUE(target.shows(0, 255, 0));
  // The result tells whether the window was found, not whether there was anything to remove.
  EXPECT_EQ(remove_window_freeze_frame(target.xid), 1) << "removing without a freeze frame";
  // Copying from a window without one leaves the target's own.
  EXPECT_EQ(copy_window_freeze_frame(target.xid, source.xid), 0);
  EXPECT_EQ(source.views(), 1);

  EXPECT_EQ(from_worker([&] { return clear_window_freeze_frame(source.xid); }), 1);
  // Clearing also hides the toplevel, which removing does not do.
  EXPECT_FALSE(gtk_widget_get_visible(source.toplevel));
  EXPECT_EQ(source.views(), 0);
  EXPECT_EQ(clear_window_freeze_frame(source.xid), 1) << "a clear without a freeze frame";
}

TEST_F(FreezeFrameX11, RefusedArgumentsChangeNothing) {
  TestWindow window;
  auto pixels = solid(10, 10, 0, 0, 255);
  // 10 × 10 × 4 = 400 bytes, the least that a 10 × 10 picture needs; one of the cases offers 399.
  const int32_t length = int32_t(pixels.size());
  // Each case spoils one argument and keeps the others valid, so a refusal can be traced to it.
  // 65536 × 65536 × 4 is 2^34, which would wrap to 0 in 32 bits and then seem to fit the buffer.
  // The root window is a real window, but no GtkWindow of this process.
  struct Case {
    const char* what;
    FwWindowRef window;
    const std::uint8_t* pixels;
    int32_t width, height, length;
  } cases[] = {
      {"one byte short", window.xid, pixels.data(), 10, 10, length - 1},
      {"zero width", window.xid, pixels.data(), 0, 10, length},
      {"negative height", window.xid, pixels.data(), 10, -1, length},
      {"no pixels", window.xid, nullptr, 10, 10, length},
      {"no window", 0, pixels.data(), 10, 10, length},
      {"product past 32 bits", window.xid, pixels.data(), 65536, 65536, length},
      {"another client's window", DefaultRootWindow(GDK_DISPLAY_XDISPLAY(gdk_display_get_default())),
       pixels.data(), 10, 10, length},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install_window_freeze_frame_bgra(c.window, c.pixels, c.width, c.height, c.length), 0) << c.what;
    // A refused install must not leave a view behind either.
    EXPECT_EQ(window.views(), 0) << c.what;
  }
  // 407 bytes for a picture of 400: the length is a lower bound and the rest is ignored.
  EXPECT_EQ(install_window_freeze_frame_bgra(window.xid, pixels.data(), 10, 10, length + 7), 1) << "a longer buffer";
  double x = -1, y = -1;
  EXPECT_EQ(remove_window_freeze_frame(0), 0);
  EXPECT_EQ(clear_window_freeze_frame(0), 0);
  EXPECT_EQ(copy_window_freeze_frame(0, window.xid), 0);
  // One missing output is enough for a refusal, even with a good window.
  EXPECT_EQ(capture_window_activation_click(window.xid, nullptr, &y), 0);
  EXPECT_EQ(capture_window_activation_click(0, &x, &y), 0);
}

TEST_F(FreezeFrameX11, ActivationClickInContentPoints) {
  TestWindow window;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // XTest works in root coordinates, so every target below is this origin plus an offset. The
  // overlay fills the window, which makes the offset the expected answer.
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window.toplevel), &origin_x, &origin_y);
  double x = -1, y = -1;
  ASSERT_EQ(capture_window_activation_click(window.xid, &x, &y), 0) << "no press, no button held";
  // Still the value set above: a call without a click leaves the outputs alone.
  EXPECT_EQ(x, -1);

  // Read while the press is the current event.
  SeenPoint in_handler;
  // The handler runs inside the dispatch of the press, the only time at which that press is GTK's
  // current event.
  const gulong handler = g_signal_connect(window.toplevel, "button-press-event", G_CALLBACK(&read_in_press), &in_handler);
  XTestFakeMotionEvent(display, -1, origin_x + 10, origin_y + 20, CurrentTime);
  XFlush(display);
  // The press goes to the window under the pointer: wait until that is this one, at (10, 20).
  ASSERT_TRUE(pump_until([&] {
    ::Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    // Window-relative coordinates, so this holds only once the pointer has arrived at the
    // requested spot.
    return XQueryPointer(display, window.xid, &root, &child, &rx, &ry, &wx, &wy, &mask) && wx == 10 && wy == 20;
  }));
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  // The fake press comes back as an ordinary event, which GTK handles only while the loop is
  // pumped.
  ASSERT_TRUE(pump_until([&] { return in_handler.has_value(); }));
  EXPECT_EQ(in_handler->first, 10);
  EXPECT_EQ(in_handler->second, 20);
  g_signal_handler_disconnect(window.toplevel, handler);

  // Later, while button 1 is still held: the pointer's position.
  EXPECT_EQ(from_worker([&] { return capture_window_activation_click(window.xid, &x, &y); }), 1);
  // The press is no longer the current event here, so this answer comes from the pointer's
  // position with button 1 held.
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  ASSERT_TRUE(pump_until([&] {
    // Reset before every try, because tries made while the button still counts as held do write
    // the position. The last try is the one that finds nothing, and it has to leave -1.
    x = y = -1;
    return capture_window_activation_click(window.xid, &x, &y) == 0;
  }));
  EXPECT_EQ(x, -1) << "untouched without a click";

  // Held outside the content: no point.
  XTestFakeMotionEvent(display, -1, origin_x + 500, origin_y + 20, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  // Asks the server whether button 1 is down, as the press goes to whatever lies under the pointer
  // and not to this window.
  ASSERT_TRUE(pump_until([&] {
    ::Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return (mask & Button1Mask) != 0;
  }));
  // The button is held, but 500 lies beyond the content's width of 200, so the range check turns
  // the point down.
  EXPECT_EQ(capture_window_activation_click(window.xid, &x, &y), 0);
  // Released again, since a button left down on the server would upset tests that run later.
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

TEST_F(FreezeFrameX11, OuterCapturePreparationOfClickThroughWindows) {
  TestWindow window;
  EXPECT_FALSE(prepare_window_for_outer_capture_on_main_thread(window.toplevel)) << "catches the pointer";
  EXPECT_EQ(framewell_prepare_window_for_outer_capture(window.xid), 1);
  EXPECT_EQ(framewell_prepare_window_for_outer_capture(0), -1);
  // The refused window must be left as it was.
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(window.toplevel)));

  // An empty input region lets every click fall through the window, which is what makes it
  // eligible for the preparation.
  cairo_region_t* empty = cairo_region_create();
  gdk_window_input_shape_combine_region(gtk_widget_get_window(window.toplevel), empty, 0, 0);
  cairo_region_destroy(empty);
  // Set away from 1 so that the opacity check below can see the preparation's work.
  gtk_widget_set_opacity(window.toplevel, 0.5);
  EXPECT_TRUE(prepare_window_for_outer_capture_on_main_thread(window.toplevel));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(window.toplevel)));
  EXPECT_TRUE(gtk_window_get_skip_pager_hint(GTK_WINDOW(window.toplevel)));
  EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(window.toplevel), 1.0);
  // Centred once the window manager has moved it; then nothing is left to change.
  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_display_get_default(),
                                                            gtk_widget_get_window(window.toplevel)),
                           &screen);
  // The move is only a request to the window manager, so the position is polled. On a monitor 1920
  // wide starting at 0, a window 200 wide has to end up at x = 960 - 100 = 860.
  ASSERT_TRUE(pump_until([&] {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(window.toplevel), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window.toplevel), &w, &h);
    return x == screen.x + screen.width / 2 - w / 2 && y == screen.y + screen.height / 2 - h / 2;
  }));
  // False because everything is already in place: the result reports a change, not success.
  EXPECT_FALSE(prepare_window_for_outer_capture_on_main_thread(window.toplevel));
  EXPECT_EQ(framewell_outer_capture_window_level(), -2147483629);

  // The streams' preparer reports the change through the installed hook.
  framewell_install_outer_capture_preparer();
  // Gives the prepared window something to correct again, so the next snapshot has a visible
  // effect if the hook runs.
  gtk_widget_set_opacity(window.toplevel, 0.25);
  std::vector<std::uint8_t> frame(200 * 150 * 4);
  // Taking a snapshot is enough to run the preparer; the test does not call it directly here.
  EXPECT_EQ(from_worker([&] { return sck_stream_snapshot_to_bgra(window.xid, 200, 150, frame.data(), int32_t(frame.size()), 400); }), 1);
  EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(window.toplevel), 1.0);
  // Takes the hook out again so that streams of later tests run without it.
  sck_set_outer_capture_preparer(nullptr, nullptr);
}

}  // namespace
}  // namespace fw::native
