// The exported freeze-frame functions: argument checks and the picture's JPEG round trip on the
// calling thread, the GTK work on the main thread.
#include "window_freeze_frame.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <optional>

#include "camera_capture/main_queue.h"
#include "freeze_frame/freeze_frame_view.h"
#include "freeze_frame/freeze_picture.h"

namespace fw::native {
namespace {

// Runs `work` on the main thread and answers what it answered; 0 when the main thread never ran it
// in time. `work` owns everything it uses.
template <class F>
int32_t on_main(F work) {
  // Shared with the queued work, so work that runs after the caller gave up still has a place to
  // put its answer.
  auto result = std::make_shared<int32_t>(0);
  if (!run_on_main([work = std::move(work), result]() mutable { *result = work(); })) return 0;
  return *result;
}

struct ContentPoint {
  double x = 0, y = 0;
};

// The activation point of `toplevel` in content coordinates, if there is one.
std::optional<ContentPoint> activation_point(GtkWidget* toplevel, GtkWidget* content) {
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  if (!gdk) return std::nullopt;
  int content_x = 0, content_y = 0;  // the content's origin in the toplevel
  // The content may start below or beside the toplevel's origin, for instance under decorations
  // drawn by GTK.
  gtk_widget_translate_coordinates(content, toplevel, 0, 0, &content_x, &content_y);
  std::optional<ContentPoint> point;
  // GTK hands out a copy of the event, which has to be freed on every path.
  if (GdkEvent* event = gtk_get_current_event()) {
    // The press may have landed on a child GdkWindow, so the toplevels are compared and not the
    // windows themselves.
    if (event->type == GDK_BUTTON_PRESS && event->button.button == 1 && event->button.window &&
        gdk_window_get_toplevel(event->button.window) == gdk) {
      int origin_x = 0, origin_y = 0;
      gdk_window_get_origin(gdk, &origin_x, &origin_y);
      // Root position minus window origin minus content offset: a press at x 150 in a window at
      // 100 whose content starts at 10 gives 40.
      point = ContentPoint{event->button.x_root - origin_x - content_x, event->button.y_root - origin_y - content_y};
    }
    gdk_event_free(event);
  }
  // Outside such a press the pointer's present position serves instead, but only while button 1 is
  // down.
  if (!point) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    double x = 0, y = 0;
    GdkModifierType mask{};
    gdk_window_get_device_position_double(gdk, pointer, &x, &y, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) return std::nullopt;
    point = ContentPoint{x - content_x, y - content_y};
  }
  const double width = gtk_widget_get_allocated_width(content), height = gtk_widget_get_allocated_height(content);
  // The far edges are outside: in a content 200 wide, 199.5 counts and 200 does not. Written as a
  // negated condition, it refuses NaN too.
  if (!(point->x >= 0 && point->x < width && point->y >= 0 && point->y < height)) return std::nullopt;
  return point;
}

}  // namespace
}  // namespace fw::native

using namespace fw::native;

int32_t install_window_freeze_frame_bgra(FwWindowRef window, const uint8_t* pixels, int32_t width, int32_t height,
                                         int32_t length) {
  // Must come before the encoding, which reads the pixels with these sizes.
  if (window == 0 || !freeze_frame_arguments_valid(pixels, width, height, length)) return 0;
  // Encoding needs no GTK and runs here, so that the main thread only swaps the views.
  std::shared_ptr<const FreezePicture> picture = make_freeze_picture(pixels, width, height);
  // The work captures the encoded picture and not the caller's pixels, which may be gone if it
  // runs late.
  return on_main([window, picture]() -> int32_t {
    GtkWidget* content = content_overlay(own_toplevel(window));
    if (!content) return 0;
    // The old view goes first, so a window carries at most one freeze frame. This also happens
    // when encoding failed.
    if (GtkWidget* old = find_freeze_frame_view(content)) remove_freeze_frame_view(old);
    if (!picture) return 0;  // the window is left without a freeze frame
    add_freeze_frame_view(content, picture);
    return 1;
  });
}

int32_t copy_window_freeze_frame(FwWindowRef source, FwWindowRef target) {
  if (source == 0 || target == 0) return 0;
  return on_main([source, target]() -> int32_t {
    GtkWidget* from = content_overlay(own_toplevel(source));
    GtkWidget* to = content_overlay(own_toplevel(target));
    if (!from || !to) return 0;
    // Taken before the target's view is removed: when source and target are the same window, this
    // reference keeps the picture alive.
    auto picture = freeze_frame_picture(find_freeze_frame_view(from));
    if (!picture) return 0;
    if (GtkWidget* old = find_freeze_frame_view(to)) remove_freeze_frame_view(old);
    add_freeze_frame_view(to, std::move(picture));
    return 1;
  });
}

int32_t remove_window_freeze_frame(FwWindowRef window) {
  if (window == 0) return 0;
  return on_main([window]() -> int32_t {
    GtkWidget* toplevel = own_toplevel(window);
    GtkWidget* content = content_overlay(toplevel);
    if (!content) return 0;
    if (GtkWidget* view = find_freeze_frame_view(content)) remove_freeze_frame_view(view);
    // Queueing alone would leave the old picture on screen until a later turn of the main loop.
    // Processing the updates now and flushing sends the repainted content to the server before the
    // call returns.
    gtk_widget_queue_draw(content);
    if (GdkWindow* gdk = gtk_widget_get_window(toplevel)) gdk_window_process_updates(gdk, TRUE);
    gdk_display_flush(gtk_widget_get_display(toplevel));
    return 1;
  });
}

int32_t clear_window_freeze_frame(FwWindowRef window) {
  if (window == 0) return 0;
  return on_main([window]() -> int32_t {
    GtkWidget* toplevel = own_toplevel(window);
    GtkWidget* content = content_overlay(toplevel);
    if (!content) return 0;
    // Hidden before the view goes, so the content beneath is not shown in between. The flush below
    // sends the hiding out without waiting for the main loop.
    gtk_widget_hide(toplevel);
    if (GtkWidget* view = find_freeze_frame_view(content)) remove_freeze_frame_view(view);
    gdk_display_flush(gtk_widget_get_display(toplevel));
    return 1;
  });
}

int32_t capture_window_activation_click(FwWindowRef window, double* x, double* y) {
  if (window == 0 || !x || !y) return 0;
  // Held by shared pointer because the main thread may fill it after this call has timed out.
  auto point = std::make_shared<std::optional<ContentPoint>>();
  const int32_t found = on_main([window, point]() -> int32_t {
    GtkWidget* toplevel = own_toplevel(window);
    GtkWidget* content = content_overlay(toplevel);
    if (!content) return 0;
    *point = activation_point(toplevel, content);
    return point->has_value() ? 1 : 0;
  });
  // The outputs are written only past this point, so a caller's values survive a call that finds
  // no click.
  if (found != 1 || !point->has_value()) return 0;
  *x = (*point)->x;
  *y = (*point)->y;
  return 1;
}
