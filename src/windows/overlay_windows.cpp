#include "windows/overlay_windows.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "camera/camera_shells.h"
#include "capture/displays.h"
#include "framewell_screen_capture_access.h"
#include "windows/camera_windows.h"
#include "windows/window_properties.h"
#include "overlay/overlay_cursor.h"

namespace fw {
namespace {

using overlay::OverlayWindowSpec;

// Main thread. Focuses the overlay window `data` with the press's time; the press goes on to the page.
gboolean focus_on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  GtkWidget* toplevel = GTK_WIDGET(data);
  if (GdkWindow* gdk = gtk_widget_get_window(toplevel)) gdk_window_focus(gdk, event->time);
  return FALSE;
}

std::expected<void, std::string> create_overlay(webview::App& app, const OverlayWindowSpec& spec) {
  webview::WindowOptions options;
  options.label = spec.label;
  options.url = spec.url;
  options.title = spec.title;
  options.x = spec.frame.x;
  options.y = spec.frame.y;
  options.width = spec.frame.width;
  options.height = spec.frame.height;
  options.decorations = false;
  options.transparent = true;
  options.always_on_top = true;
  options.resizable = false;
  options.visible = false;  // shown below, once the hints are in place
  options.focus = true;
  options.skip_taskbar = true;
  auto created = app.create_window(options);
  if (!created) return std::unexpected(created.error());
  webview::Window* window = *created;
  GtkWindow* gtk = GTK_WINDOW(window->widget());
  gtk_window_set_skip_pager_hint(gtk, TRUE);
  // An undecorated window filling its monitor reads as full-screen to window managers (openbox,
  // among others, then stacks it above every kept-above window while it or its monitor has the
  // focus). A dock is exempt from that everywhere and stays in the kept-above layer, where the
  // z-order registry keeps the camera shells and "main" above it.
  gtk_window_set_type_hint(gtk, GDK_WINDOW_TYPE_HINT_DOCK);
  // Docks are not focused by a click everywhere; a press asks for the focus itself.
  g_signal_connect(window->web_view(), "button-press-event", G_CALLBACK(&focus_on_press), gtk);
  // Exactly on the display: the position is the program's own, not the window manager's choice.
  gtk_window_set_gravity(gtk, GDK_GRAVITY_STATIC);
  GdkGeometry hints{};
  hints.min_width = hints.max_width = static_cast<int>(spec.frame.width);
  hints.min_height = hints.max_height = static_cast<int>(spec.frame.height);
  gtk_window_set_geometry_hints(gtk, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_USER_POS));
  gtk_window_move(gtk, static_cast<int>(spec.frame.x), static_cast<int>(spec.frame.y));
  window->show();
  gtk_window_move(gtk, static_cast<int>(spec.frame.x), static_cast<int>(spec.frame.y));
  (void)set_window_level(window->widget(), overlay::kOverlayLevel);
  window->focus();
  return {};
}

template <class F>
auto on_main(webview::App& app, F fn) {
  return app.call_on_main(std::move(fn));
}

}  // namespace

overlay::OverlayHost overlay_window_host(webview::App& app) {
  overlay::OverlayHost host;
  webview::App* a = &app;
  host.screen_capture_allowed = [] { return screen_capture_preflight() == 1; };
  host.displays = [] { return capture::list_active_displays(); };
  host.window_labels = [a] { return on_main(*a, [a] { return a->labels(); }).value_or(std::vector<std::string>{}); };
  host.request_close = [a](const std::string& label) {
    a->post([a, label] {
      if (webview::Window* window = a->window(label)) window->destroy();
    });
  };
  host.wait_closed = [a](const std::string& label, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (on_main(*a, [a, label] { return a->window(label) == nullptr; }).value_or(false)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  host.create_window = [a](const OverlayWindowSpec& spec) -> std::expected<void, std::string> {
    auto built = on_main(*a, [a, spec] { return create_overlay(*a, spec); });
    if (!built) return std::unexpected(built.error());
    return *built;
  };
  host.compositing = [a] {
    return on_main(*a, [] {
             GdkScreen* screen = gdk_screen_get_default();
             return screen && gdk_screen_is_composited(screen);
           }).value_or(false);
  };
  host.set_main_level = [a](std::int64_t level) {
    return on_main(*a, [a, level] {
             webview::Window* main = a->window("main");
             if (!main) return false;
             (void)set_window_level(main->widget(), level);
             if (level > overlay::kOverlayLevel) (void)order_window_front_regardless(main->widget());
             return true;
           }).value_or(false);
  };
  host.pointer = [a]() -> std::optional<recording::Point> {
    return on_main(*a, []() -> std::optional<recording::Point> {
             GdkDisplay* display = gdk_display_get_default();
             GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
             GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
             if (!pointer) return std::nullopt;
             int x = 0, y = 0;
             gdk_device_get_position(pointer, nullptr, &x, &y);
             return recording::Point{static_cast<double>(x), static_cast<double>(y)};
           }).value_or(std::nullopt);
  };
  host.present_and_focus = [a](const std::string& label) {
    auto present = [a, label] {
      webview::Window* window = a->window(label);
      if (!window) return false;
      window->show();
      window->focus();
      gtk_widget_grab_focus(GTK_WIDGET(window->web_view()));
      return true;
    };
    if (a->is_main_thread()) return present();
    // Carried out at once on the main thread; the answer only says whether the window was there.
    return on_main(*a, present).value_or(false);
  };
  host.clear_window = [a](const std::string& label) {
    (void)on_main(*a, [a, label] {
      webview::Window* window = a->window(label);
      GdkWindow* gdk = window ? gtk_widget_get_window(window->widget()) : nullptr;
      if (!gdk) return;
      cairo_region_t* nothing = cairo_region_create();
      gdk_window_shape_combine_region(gdk, nothing, 0, 0);
      cairo_region_destroy(nothing);
      // GDK may keep a new shape to itself until the window's next change of clip (seen on a busy
      // machine: the overlay's old picture stayed on screen for a whole take), so the server gets
      // the empty shape directly as well.
      GdkDisplay* display = gdk_window_get_display(gdk);
      if (GDK_IS_X11_DISPLAY(display) && GDK_IS_X11_WINDOW(gdk)) {
        XShapeCombineRectangles(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk), ShapeBounding, 0, 0, nullptr, 0,
                                ShapeSet, Unsorted);
      }
      // In effect on the server before the take's first grab.
      gdk_display_sync(display);
    });
  };
  host.set_click_through = [a](const std::string& label, bool enabled) -> std::expected<void, std::string> {
    auto set = on_main(*a, [a, label, enabled] {
      if (webview::Window* window = a->window(label)) window->set_ignore_cursor_events(enabled);
    });
    if (!set) return std::unexpected(set.error());
    return {};
  };
  host.emit_all = [a](const std::string& event, const json::Value& payload) { a->emit(event, payload); };
  host.close_camera_windows = [a] { camera::close_all_camera_preview_windows(camera_window_host(*a)); };
  host.start_cursor_task = [a] {
    a->spawn_blocking([a] {
      overlay::OverlayTargets targets;
      targets.is_open = [a](const std::string& label) {
        return on_main(*a, [a, label] { return a->window(label) != nullptr; }).value_or(false);
      };
      targets.emit_to = [a](const std::string& label, const std::string& event, const json::Value& payload) {
        a->emit_to(label, event, payload);
      };
      overlay::OverlayCursorTracker tracker(overlay::application_pointer_sources(), std::move(targets));
      overlay::run_overlay_cursor_task(tracker, overlay::overlay_cursor_active(), overlay::periodic_ticks());
    });
  };
  return host;
}

}  // namespace fw
