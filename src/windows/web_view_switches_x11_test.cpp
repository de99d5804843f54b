// The web-view switches against a real WebKitGTK view in a real X window.
#include "windows/web_view_switches.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace fw {
namespace {

class WebViewSwitches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
    gtk_window_set_default_size(GTK_WINDOW(window_), 200, 120);
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  // Runs the main loop until `done` or five seconds have passed.
  template <class F>
  bool pump_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
};

TEST_F(WebViewSwitches, RefuseWhatIsNotAWebView) {
  GtkWidget* label = gtk_label_new("x");
  g_object_ref_sink(label);
  EXPECT_EQ(framewell_disable_window_occlusion_detection(nullptr), -1);
  EXPECT_EQ(framewell_disable_window_occlusion_detection(label), -1);
  EXPECT_EQ(framewell_terminate_web_content_process(nullptr), -1);
  EXPECT_EQ(framewell_terminate_web_content_process(label), -1);
  framewell_enable_webgpu(nullptr);
  framewell_enable_webgpu(label);
  g_object_unref(label);
}

TEST_F(WebViewSwitches, WebGpuIsTurnedOnWhenListed) {
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view_));
  WebKitFeatureList* features = webkit_settings_get_all_features();
  WebKitFeature* webgpu = nullptr;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(f), "WebGPU") == 0) webgpu = f;
  }
  if (!webgpu) {
    webkit_feature_list_unref(features);
    GTEST_SKIP() << "this WebKitGTK lists no WebGPU feature";
  }
  webkit_settings_set_feature_enabled(settings, webgpu, FALSE);
  framewell_enable_webgpu(view_);
  EXPECT_TRUE(webkit_settings_get_feature_enabled(settings, webgpu));
  webkit_feature_list_unref(features);
}

// Whether the window manager manages the window: it has set WM_STATE on it.
bool managed(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  const bool found = XGetWindowProperty(display, GDK_WINDOW_XID(gdk), wm_state, 0, 2, False, wm_state, &type, &format,
                                        &count, &after, &data) == Success && type == wm_state && count > 0;
  if (data) XFree(data);
  return found;
}

// Guards the painting of a hidden window: mapped, managed by the window manager (not
// override-redirect, so that window-manager states can be set on it), unfocused, and past the
// monitors' right and bottom edges as far as the window manager lets a managed window go (openbox
// keeps a tenth of its width and height on screen).
TEST_F(WebViewSwitches, HiddenPaintingKeepsAManagedWindowMappedPastTheMonitors) {
  ASSERT_EQ(framewell_disable_window_occlusion_detection(view_), 1);
  EXPECT_TRUE(gtk_widget_get_mapped(window_));
  GdkDisplay* display = gtk_widget_get_display(window_);
  int right = 0, bottom = 0;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  ASSERT_TRUE(pump_until([&] { return managed(window_); })) << "the window manager never managed the window";
  XWindowAttributes attributes{};
  GdkWindow* gdk = gtk_widget_get_window(window_);
  ASSERT_TRUE(XGetWindowAttributes(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &attributes));
  EXPECT_FALSE(attributes.override_redirect);
  int x = 0, y = 0;
  const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  // Where the window manager put it, once it has answered the move.
  const bool away = pump_until([&] {
    gdk_window_get_origin(gdk, &x, &y);
    return x >= right - width / 10 - 1 && y >= bottom - height / 10 - 1;
  });
  EXPECT_TRUE(away) << width << "x" << height << " window at " << x << "," << y << ", monitors end at " << right << ","
                    << bottom;
  EXPECT_TRUE(gtk_widget_get_mapped(window_));
  EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(window_)));
}

TEST_F(WebViewSwitches, TerminatesTheContentProcess) {
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), "<p>x</p>", "about:blank");
  ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view_)); }));
  bool terminated = false;
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer flag) {
                     *static_cast<bool*>(flag) = true;
                   }),
                   &terminated);
  EXPECT_EQ(framewell_terminate_web_content_process(view_), 1);
  EXPECT_TRUE(pump_until([&] { return terminated; }));
}

}  // namespace
}  // namespace fw
