// The web-view switches against a real WebKitGTK view in a real X window.
#include "windows/web_view_switches.h"

#include <gtest/gtest.h>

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

TEST_F(WebViewSwitches, HiddenPaintingPlacesTheWindowOffEveryMonitor) {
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
  int x = 0, y = 0;
  // What the server and window manager answer must not bring it back on screen.
  gdk_display_sync(display);
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  gdk_window_get_origin(gtk_widget_get_window(window_), &x, &y);
  EXPECT_TRUE(x >= right || y >= bottom) << "window at " << x << "," << y << ", monitors end at " << right << "," << bottom;
  EXPECT_TRUE(gtk_widget_get_mapped(window_));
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
