#include "freeze_frame/outer_capture.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "camera_capture/main_queue.h"
#include "window_freeze_frame.h"
#include "freeze_frame/freeze_frame_view.h"

namespace fw::native {
namespace {

// Set once the window was put on every desktop, out of the task and pager lists and below the
// others: the window manager confirms those states later, so they are not read back.
constexpr const char* kPreparedKey = "framewell-outer-capture-prepared";

bool ignores_pointer(GdkWindow* gdk) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
  int count = 0, ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display, GDK_WINDOW_XID(gdk), ShapeInput, &count, &ordering);
  if (rectangles) XFree(rectangles);
  return count == 0;
}

int32_t prepare_stream_window(FwWindowRef window, void*) {
  auto changed = std::make_shared<bool>(false);
  run_on_main([window, changed] { *changed = prepare_window_for_outer_capture_on_main_thread(own_toplevel(window)); });
  return *changed ? 1 : 0;
}

// Moves a mapped window's frame to (x, y) now and waits, at most 500 ms, until the window manager
// has put it there, so that what is read back next is where it stands. GTK itself would send the
// move only at its next layout pass.
void move_frame_now(GdkWindow* gdk, int x, int y) {
  if (!gdk_window_is_visible(gdk)) return;
  gdk_window_move(gdk, x, y);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    gdk_display_sync(gdk_window_get_display(gdk));
    GdkRectangle extents{};
    gdk_window_get_frame_extents(gdk, &extents);
    if ((extents.x == x && extents.y == y) || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

bool prepare_window_for_outer_capture_on_main_thread(GtkWidget* toplevel) {
  if (!toplevel) return false;
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !ignores_pointer(gdk)) return false;
  GtkWindow* window = GTK_WINDOW(toplevel);
  bool changed = false;
  // Every desktop, no task or pager entry: what joining all spaces, transient and ignoring the
  // window cycle are here.
  if (!g_object_get_data(G_OBJECT(toplevel), kPreparedKey) || !gtk_window_get_skip_taskbar_hint(window) ||
      !gtk_window_get_skip_pager_hint(window)) {
    gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_keep_above(window, FALSE);
    gtk_window_set_keep_below(window, TRUE);  // the level below the desktop's
    g_object_set_data(G_OBJECT(toplevel), kPreparedKey, GINT_TO_POINTER(1));
    changed = true;
  }
  // Centred on its monitor (X has no window shadows to turn off; the input shape stays empty).
  GdkRectangle screen{};
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk))
    gdk_monitor_get_geometry(monitor, &screen);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  const int target_x = screen.x + screen.width / 2 - width / 2, target_y = screen.y + screen.height / 2 - height / 2;
  if (x != target_x || y != target_y) {
    gtk_window_move(window, target_x, target_y);
    changed = true;
  }
  move_frame_now(gdk, target_x, target_y);
  gtk_widget_show(toplevel);
  if (std::abs(gtk_widget_get_opacity(toplevel) - 1.0) > 1e-6) {
    gtk_widget_set_opacity(toplevel, 1.0);
    changed = true;
  }
  gdk_window_process_updates(gdk, TRUE);
  return changed;
}

}  // namespace fw::native

int32_t framewell_prepare_window_for_outer_capture(FwWindowRef window) {
  if (window == 0) return -1;
  fw::native::run_on_main([window] {
    (void)fw::native::prepare_window_for_outer_capture_on_main_thread(fw::native::own_toplevel(window));
  });
  return 1;
}

int64_t framewell_outer_capture_window_level(void) { return fw::native::kOuterCaptureWindowLevel; }

void framewell_install_outer_capture_preparer(void) {
  sck_set_outer_capture_preparer(&fw::native::prepare_stream_window, nullptr);
}
