// What the window manager does with a window: its offered actions and moves with the pointer.
#include <gtk/gtk.h>

#include "webview/window.h"

namespace webview {

void Window::set_minimizable(bool on) {
  minimizable_ = on;
  apply_functions();
}

void Window::set_maximizable(bool on) {
  maximizable_ = on;
  apply_functions();
}

void Window::apply_functions() {
  gtk_widget_realize(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return;
  if (minimizable_ && maximizable_) {
    gdk_window_set_functions(gdk, GDK_FUNC_ALL);
    return;
  }
  // With GDK_FUNC_ALL set, the other bits name the functions taken away.
  int removed = 0;
  if (!minimizable_) removed |= GDK_FUNC_MINIMIZE;
  if (!maximizable_) removed |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
}

void Window::start_dragging() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  int button = 1;
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
    if (mask & GDK_BUTTON2_MASK) button = 2;
    if (mask & GDK_BUTTON3_MASK) button = 3;
    if (mask & GDK_BUTTON1_MASK) button = 1;
  }
  gtk_window_begin_move_drag(GTK_WINDOW(window_), button, x, y, gtk_get_current_event_time());
}

}  // namespace webview
