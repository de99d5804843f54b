/*
 * Describes the displays as JSON, multiplying GDK's logical coordinates by each monitor's own
 * scale factor to get physical pixels. The lookups choose a monitor in different ways and hand it
 * with its index to `monitor_json`, where the index serves only to name a monitor without a model.
 * A window without a monitor falls back to the primary one, and a missing primary to the first in
 * GDK's list, while a point on no monitor gives null.
 */
#include "webview/monitors.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

namespace webview {
namespace {

using fw::json::Value;

GdkDisplay* display() { return gdk_display_get_default(); }

int index_of(GdkMonitor* monitor) {
  const int n = gdk_display_get_n_monitors(display());
  for (int i = 0; i < n; ++i)
    if (gdk_display_get_monitor(display(), i) == monitor) return i;
  // Also the result for a null or unlisted monitor, which is then numbered like the first.
  return 0;
}

Value rect_json(const GdkRectangle& r, int scale) {
  return Value{{"position", Value{{"x", r.x * scale}, {"y", r.y * scale}}},
               {"size", Value{{"width", r.width * scale}, {"height", r.height * scale}}}};
}

}  // namespace

Value monitor_json(GdkMonitor* monitor, int index) {
  if (!monitor) return Value();
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  Value m = rect_json(geometry, scale);
  m["name"] = model && *model ? std::string(model) : fmt::format("Monitor {}", index + 1);
  m["workArea"] = rect_json(work, scale);
  m["scaleFactor"] = scale;
  return m;
}

Value all_monitors_json() {
  Value list = Value::array();
  const int n = gdk_display_get_n_monitors(display());
  for (int i = 0; i < n; ++i) list.push_back(monitor_json(gdk_display_get_monitor(display(), i), i));
  return list;
}

Value primary_monitor_json() {
  GdkMonitor* primary = gdk_display_get_primary_monitor(display());
  if (!primary) primary = gdk_display_get_monitor(display(), 0);
  return monitor_json(primary, index_of(primary));
}

Value window_monitor_json(GtkWidget* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
  // A widget has no GdkWindow until it is realized.
  if (!gdk) return primary_monitor_json();
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display(), gdk);
  return monitor ? monitor_json(monitor, index_of(monitor)) : primary_monitor_json();
}

Value monitor_at_point_json(double x, double y) {
  const int n = gdk_display_get_n_monitors(display());
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display(), i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle r{};
    gdk_monitor_get_geometry(monitor, &r);
    // The right and bottom edges are excluded: a monitor at x 0 with width 1280 and scale 2 holds
    // x from 0 up to, but not including, 2560.
    if (x >= r.x * scale && y >= r.y * scale && x < (r.x + r.width) * scale && y < (r.y + r.height) * scale)
      return monitor_json(monitor, i);
  }
  return Value();
}

Value cursor_position_json() {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display()));
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display(), x, y);
  // The pointer's position is logical as well, so it takes the scale of the monitor it is on, or 1
  // when GDK names none.
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return Value{{"x", x * scale}, {"y", y * scale}};
}

}  // namespace webview
