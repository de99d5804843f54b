#include "windows/render_window_placement.h"

#include <gdk/gdkx.h>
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

// Window managers keep a normal window on screen (openbox all of it); a splash window may hang below
// the display with only its strip showing. The manager reads the type when it takes the window on, so
// the type is set before the window is mapped. A window already shown as a normal one is withdrawn
// once the manager has taken it on (an earlier unmap may be lost in its reparenting) and shown again
// once the manager has let go of it.
constexpr int kManagerPollMs = 10;
constexpr int kManagerLimitMs = 5000;

bool has_window_manager(GtkWidget* widget) {
  GdkScreen* screen = gtk_widget_get_screen(widget);
  return GDK_IS_X11_SCREEN(screen) && std::string_view(gdk_x11_screen_get_window_manager_name(screen)) != "unknown";
}

void show_in_place(webview::App& app, const std::string& label) {
  webview::Window* window = app.window(label);
  if (!window || !window->widget()) return;
  report(set_render_window_origin(*window, render_window_origin(*window)), "placing the render window");
  report(order_window_front_regardless(window->widget()), "ordering the render window front");
}

void withdraw_as_splash(GtkWidget* widget) {
  report(guarded_window_call(widget,
                             [widget] {
                               gtk_widget_hide(widget);
                               gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
                               gdk_display_flush(gtk_widget_get_display(widget));
                             }),
         "marking the render window");
}

// The steps of a placement that wait for the manager (each bounded by kManagerLimitMs).
enum class Step {
  WithdrawWhenManaged,  // a normal window: withdrawn once the manager has taken it on
  ShowWhenWithdrawn,    // shown again, as a splash window, once the manager has let go
  PlaceWhenManaged,     // moved to its origin once the manager has taken it on (and placed it)
};

struct Placement {
  webview::App* app;
  std::string label;
  Step step;
  int waited_ms = 0;
};

// One step of `p`; answers false once the placement has ended.
bool advance(Placement& p) {
  webview::Window* window = p.app->window(p.label);
  if (!window || !window->widget()) return false;
  GtkWidget* widget = window->widget();
  const bool waited_out = p.waited_ms >= kManagerLimitMs;
  const bool managed = window_manager_state(widget) != 0;
  switch (p.step) {
    case Step::WithdrawWhenManaged:
      if (!managed && !waited_out) return true;
      withdraw_as_splash(widget);
      p.step = Step::ShowWhenWithdrawn;
      break;
    case Step::ShowWhenWithdrawn:
      if (managed && !waited_out) return true;
      show_in_place(*p.app, p.label);
      p.step = Step::PlaceWhenManaged;
      break;
    case Step::PlaceWhenManaged:
      if (!managed && !waited_out) return true;
      report(set_render_window_origin(*window, render_window_origin(*window)), "placing the render window");
      return false;
  }
  p.waited_ms = 0;
  return true;
}

void run_placement(webview::App& app, const std::string& label, Step first) {
  Placement placement{&app, label, first};
  webview::Window* window = app.window(label);
  if (!window || !has_window_manager(window->widget())) {
    // Nothing to wait for: every step at once.
    placement.waited_ms = kManagerLimitMs;
    while (advance(placement)) placement.waited_ms = kManagerLimitMs;
    return;
  }
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kManagerPollMs,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Placement*>(data);
        p->waited_ms += kManagerPollMs;
        return advance(*p) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      new Placement(placement), +[](gpointer data) { delete static_cast<Placement*>(data); });
}

void place_now(webview::App& app, const std::string& label) {
  webview::Window* window = app.window(label);
  if (!window || !window->widget()) return;
  GtkWidget* widget = window->widget();
  if (gtk_window_get_type_hint(GTK_WINDOW(widget)) != GDK_WINDOW_TYPE_HINT_SPLASHSCREEN &&
      gtk_widget_get_mapped(widget)) {
    run_placement(app, label, Step::WithdrawWhenManaged);
    return;
  }
  report(guarded_window_call(widget,
                             [widget] {
                               gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
                             }),
         "marking the render window");
  show_in_place(app, label);
  run_placement(app, label, Step::PlaceWhenManaged);
}

struct PendingPlacement {
  webview::App* app;
  std::string label;
};

}  // namespace

long window_manager_state(GtkWidget* widget) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!gdk || !GDK_IS_X11_DISPLAY(display)) return 0;
  const Atom wm_state = gdk_x11_get_xatom_by_name_for_display(display, "WM_STATE");
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gdk), wm_state,
                                        0, 2, False, wm_state, &type, &format, &count, &after, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  long state = 0;
  if (!failed && type == wm_state && format == 32 && count >= 1) state = reinterpret_cast<long*>(data)[0];
  if (data) XFree(data);
  return state;
}

webview::Position render_window_origin(const webview::Window& window) {
  const GdkRectangle monitor = primary_monitor_geometry(window.widget());
  return {static_cast<double>(monitor.x), static_cast<double>(monitor.y + monitor.height - kRenderWindowStrip)};
}

GuardedResult set_render_window_origin(webview::Window& window, webview::Position origin) {
  return guarded_window_call(window.widget(), [&window, origin] {
    window.set_position(origin);
    // GTK sends no request when the position equals its last one, though the manager may have moved
    // the window since (for example when it took it on); ask the server directly as well.
    GtkWidget* widget = window.widget();
    if (GdkWindow* gdk = gtk_widget_get_window(widget); gdk && gtk_widget_get_mapped(widget))
      gdk_window_move(gdk, static_cast<int>(origin.x), static_cast<int>(origin.y));
  });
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
    // Marked before its first map, placed once it is mapped.
    gtk_window_set_type_hint(GTK_WINDOW(window->widget()), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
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
