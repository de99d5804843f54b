// The typed window setters against a real X server and window manager: the properties they leave on
// the X window, and an X error turned into "Uncaught exception <description>".
#include "windows/window_properties.h"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

// Xlib's macros last, after every C++ header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fw {
namespace {

// Each test gets a fresh toplevel that is realized but not shown, so it has an X id whose
// properties can be read at once. The tests call the setters and read back what reached the X
// server, pumping the main loop where a state appears only after events are handled.
class WindowProperties : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }

  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 200, 100);
    gtk_widget_realize(window_);
    display_ = gdk_x11_display_get_xdisplay(gtk_widget_get_display(window_));
    xid_ = gdk_x11_window_get_xid(gtk_widget_get_window(window_));
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  // The 32-bit items of property `name` on the window.
  std::vector<long> property(const char* name, Atom type) {
    XSync(display_, False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    // A property that is missing or has another type yields no items, so the result is empty. The
    // length of 64 counts 32-bit units.
    if (XGetWindowProperty(display_, xid_, XInternAtom(display_, name, False), 0, 64, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data) {
      // Xlib returns format 32 items as longs, so the array is walked as long whatever the size of
      // a long.
      const long* values = reinterpret_cast<const long*>(data);
      items.assign(values, values + count);
      XFree(data);
    }
    return items;
  }

  std::vector<std::string> net_wm_state() {
    std::vector<std::string> names;
    for (const long atom : property("_NET_WM_STATE", XA_ATOM)) {
      char* name = XGetAtomName(display_, static_cast<Atom>(atom));
      names.emplace_back(name ? name : "");
      if (name) XFree(name);
    }
    return names;
  }

  // Runs the main loop until `done` holds or two seconds have passed.
  template <class F>
  bool pump_until(F done) {
    // The iteration below does not block, so the deadline is checked even when no event arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  GtkWidget* window_ = nullptr;
  Display* display_ = nullptr;
  ::Window xid_ = 0;
};

TEST_F(WindowProperties, AlphaAndMovableBecomeWindowProperties) {
  ASSERT_TRUE(set_window_alpha(window_, 0.001));
  // 0.001 × 4294967295 = 4294967.295, rounded to 4294967.
  EXPECT_EQ(property("_NET_WM_WINDOW_OPACITY", XA_CARDINAL), (std::vector<long>{4294967}));
  ASSERT_TRUE(set_window_movable(window_, false));
  const auto atom = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
  auto hints = property("_MOTIF_WM_HINTS", atom);
  ASSERT_GE(hints.size(), 2u);
  EXPECT_EQ(hints[0] & 1, 1);  // functions given
  EXPECT_EQ(hints[1], 1 | 4);  // all but move
  ASSERT_TRUE(set_window_movable(window_, true));
  EXPECT_EQ(property("_MOTIF_WM_HINTS", atom)[1], 1);
}

TEST_F(WindowProperties, StationaryWindowsSkipTaskbarAndPager) {
  // The hints are set before the window is mapped; the test looks for the states only after the
  // show, and pumps until they appear.
  make_window_stationary(window_, true);
  gtk_widget_show(window_);
  EXPECT_TRUE(pump_until([this] {
    const auto state = net_wm_state();
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR") != state.end() &&
           std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_PAGER") != state.end();
  }));
  // An absent item makes at throw, so missing hints fail the test instead of reading past the end.
  EXPECT_EQ(property("_MOTIF_WM_HINTS", XInternAtom(display_, "_MOTIF_WM_HINTS", False)).at(1), 1 | 4);
}

TEST_F(WindowProperties, AnXErrorIsReportedAndTheProgramGoesOn) {
  const auto sent = guarded_window_call(window_, [this] {
    const long value = 1;
    // 0x1 names no window, so the server answers BadWindow. The request is only queued here, and
    // the error reaches the trap when guarded_window_call pops it.
    XChangeProperty(display_, static_cast<::Window>(0x1), XA_WM_NAME, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  });
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().starts_with("Uncaught exception BadWindow")) << sent.error();
  // A second guarded call must succeed, which shows that the earlier error does not carry over.
  EXPECT_TRUE(set_window_level(window_, 3));
}

}  // namespace
}  // namespace fw
