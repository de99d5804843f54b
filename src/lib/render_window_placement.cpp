#include "lib/render_window_placement.h"

#include <gtk/gtk.h>

#include <cmath>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "export/render_session.h"

namespace fw {
namespace {

GdkRectangle primary_monitor_geometry(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle geometry{};
  if (monitor) gdk_monitor_get_geometry(monitor, &geometry);
  return geometry;
}

void report(const GuardedResult& result, std::string_view step) {
  if (!result) warn(fmt::format("[render] {} failed: {}\n", step, result.error()));
}

// Moves the window to its origin when it is 1 pixel or more away from it.
void keep_in_place(webview::App& app, const std::string& label) {
  webview::Window* window = app.window(label);
  if (!window || !window->widget()) return;
  const webview::Position origin = render_window_origin(*window);
  const webview::Position now = window->outer_position();
  if (std::abs(now.x - origin.x) >= 1 || std::abs(now.y - origin.y) >= 1)
    report(set_render_window_origin(*window, origin), "keeping the render window in place");
}

// Window managers keep part of a normal window on screen (openbox a tenth of it); a splash window
// may hang below the display with only its strip showing. The manager reads the type when the
// window is mapped, so a window shown as a normal one is withdrawn first (placing shows it again).
GuardedResult mark_as_splash(GtkWidget* widget) {
  return guarded_window_call(widget, [widget] {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk || gdk_window_get_type_hint(gdk) == GDK_WINDOW_TYPE_HINT_SPLASHSCREEN) return;
    if (gtk_widget_get_mapped(widget)) gtk_widget_hide(widget);
    gdk_window_set_type_hint(gdk, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
  });
}

void place_now(webview::App& app, const std::string& label) {
  webview::Window* window = app.window(label);
  if (!window || !window->widget()) return;
  report(mark_as_splash(window->widget()), "marking the render window");
  report(set_render_window_origin(*window, render_window_origin(*window)), "placing the render window");
  report(order_window_front_regardless(window->widget()), "ordering the render window front");
}

struct PendingPlacement {
  webview::App* app;
  std::string label;
};

}  // namespace

webview::Position render_window_origin(const webview::Window& window) {
  const GdkRectangle monitor = primary_monitor_geometry(window.widget());
  return {static_cast<double>(monitor.x), static_cast<double>(monitor.y + monitor.height - kRenderWindowStrip)};
}

GuardedResult set_render_window_origin(webview::Window& window, webview::Position origin) {
  return guarded_window_call(window.widget(), [&window, origin] { window.set_position(origin); });
}

void place_render_window(webview::App& app, const std::string& label) {
  app.post([&app, label] {
    webview::Window* window = app.window(label);
    if (!window || !window->widget()) return;
    const std::uint64_t session = exports::render_session_number();
    window->add_event_handler([&app, label, session](webview::WindowEvent event) {
      if (event != webview::WindowEvent::Moved || !exports::is_current_render_session(session)) return;
      keep_in_place(app, label);
    });
    if (gtk_widget_get_realized(window->widget())) {
      place_now(app, label);
      return;
    }
    // Placed once, when the window is first mapped.
    auto* pending = new PendingPlacement{&app, label};
    g_signal_connect_data(
        window->widget(), "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
          const PendingPlacement placement = *static_cast<PendingPlacement*>(data);
          g_signal_handlers_disconnect_by_data(widget, data);  // frees `data`
          place_now(*placement.app, placement.label);
        }),
        pending, +[](gpointer data, GClosure*) { delete static_cast<PendingPlacement*>(data); },
        GConnectFlags(0));
  });
}

}  // namespace fw
