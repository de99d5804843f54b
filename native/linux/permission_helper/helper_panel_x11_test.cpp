// The helper panel as a real GTK window on the rig's X server: shown under this process's own window
// when the stand-in refuses the pane, with its tile, texts and drag source; hidden (and closed after
// its time) when the pane is granted.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "permission_helper.h"
#include "permission_helper/helper_controller.h"

namespace fw::native::permission_helper {
namespace {

using namespace std::chrono_literals;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (done()) return true;
    g_usleep(10'000);
  }
  return false;
}

TEST(HelperPanel, ShownUnderOurWindowWhileTheStandInRefusesThePane) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
  ::setenv("FRAMEWELL_DENY_PERMISSIONS", "input-monitoring", 1);
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(own), 800, 600);
  gtk_window_move(GTK_WINDOW(own), 200, 100);
  gtk_widget_show_all(own);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_window(own) && gdk_window_is_viewable(gtk_widget_get_window(own)); }));
  GdkRectangle frame{};
  ASSERT_TRUE(pump_until([&] {
    gdk_window_get_frame_extents(gtk_widget_get_window(own), &frame);
    return frame.width >= 800 && frame.height >= 600;
  }));

  framewell_show_permission_helper("input-monitoring");
  ASSERT_TRUE(pump_until([] { return helper_snapshot().visible; })) << "the panel shows";
  HelperSnapshot s = helper_snapshot();
  EXPECT_EQ(s.texts.title, "Allow Framewell");
  EXPECT_TRUE(s.draggable);
  EXPECT_TRUE(s.ticking);
  EXPECT_EQ(s.texts.message, "Drag into the list, then switch on.\nAlready listed? Just switch it on.");
  EXPECT_TRUE(s.drag_uri.starts_with("file:///")) << s.drag_uri;
  EXPECT_FALSE(s.tile_name.empty());
  // Centred under the window, 10 points below its bottom edge (the panel's frame is at most its
  // content plus a title bar).
  ASSERT_TRUE(pump_until([&] {
    gdk_window_get_frame_extents(gtk_widget_get_window(own), &frame);
    s = helper_snapshot();
    return std::abs(s.y - (frame.y + frame.height + 10)) <= 1;
  }, 3s)) << s.y << " vs window bottom " << frame.y + frame.height;
  EXPECT_NEAR(s.x + kPanelWidth / 2, frame.x + frame.width / 2.0, 40);

  // Granted: hidden at the next tick, and the show counts 15 s from itself.
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
  framewell_show_permission_helper("camera");
  ASSERT_TRUE(pump_until([] {
    const HelperSnapshot now = helper_snapshot();
    return now.pane == "camera" && !now.visible;
  }));
  s = helper_snapshot();
  EXPECT_FALSE(s.draggable);
  EXPECT_FALSE(s.closed);
  EXPECT_EQ(s.texts.message, "Switch on Framewell.\nNot listed? Open Camera in Framewell.");
  gtk_widget_destroy(own);
}

}  // namespace
}  // namespace fw::native::permission_helper
