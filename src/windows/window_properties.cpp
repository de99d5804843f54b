/*
 * Sets window-manager properties, stacking and input shape of a GTK toplevel and reports failures
 * as text. The setters wrap their work in a lambda for guarded_window_call, which puts a GDK X
 * error trap around catch_uncaught, so X errors and thrown exceptions come back in one form.
 * Setters that need the X window realize the widget first. The stationary calls are built as
 * messages and sent in order, and levels also go to the registry that orders floating windows.
 */
#include "windows/window_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "common/panic.h"
#include "windows/window_stacking.h"

namespace fw {
namespace {

constexpr long kMotifFlagFunctions = 1;
constexpr long kMotifFunctionAll = 1;
constexpr long kMotifFunctionMove = 4;

// Realizing creates the native window without showing it, so properties can be set before the
// first map.
GdkWindow* gdk_of(GtkWidget* window) {
  gtk_widget_realize(window);
  return gtk_widget_get_window(window);
}

::Window xid_of(GtkWidget* window) {
  GdkWindow* gdk = gdk_of(window);
  return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
}

Display* xdisplay_of(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

}  // namespace

Stacking stacking_for_level(std::int64_t level) {
  // Levels 3 and 24 give KeepAbove, 0 to 2 Normal, -1 KeepBelow.
  if (level >= 3) return Stacking::KeepAbove;
  if (level < 0) return Stacking::KeepBelow;
  return Stacking::Normal;
}

GuardedResult catch_uncaught(const std::function<void()>& send) {
  try {
    send();
  } catch (const std::exception& error) {
    return std::unexpected("Uncaught exception " + std::string(error.what()));
  } catch (...) {
    return std::unexpected(std::string("Uncaught exception nil"));
  }
  return {};
}

GuardedResult guarded_window_call(GtkWidget* window, const std::function<void()>& send) {
  if (window == nullptr) return std::unexpected(std::string("Uncaught exception nil"));
  GdkDisplay* display = gtk_widget_get_display(window);
  const bool x11 = display && GDK_IS_X11_DISPLAY(display);
  // The trap must be in place before send issues requests; otherwise an X error goes to GDK's own
  // handler, which ends the program.
  if (x11) gdk_x11_display_error_trap_push(display);
  const GuardedResult sent = catch_uncaught(send);
  // Cuts the prefix off, so that exception text and X error text both get it once at the end:
  // "Uncaught exception boom" becomes "boom" here.
  std::string failure = sent ? std::string() : sent.error().substr(std::string_view("Uncaught exception ").size());
  if (x11) {
    // The pop waits for the server, so errors of requests still in flight count here. It is
    // reached after an exception too, since catch_uncaught has swallowed it, which keeps push and
    // pop paired.
    const int code = gdk_x11_display_error_trap_pop(display);
    if (code != 0 && failure.empty()) {
      char text[256] = {};
      XGetErrorText(gdk_x11_display_get_xdisplay(display), code, text, sizeof text);
      failure = text;
    }
  }
  if (!failure.empty()) return std::unexpected("Uncaught exception " + failure);
  return {};
}

GuardedResult set_window_ignores_mouse(GtkWidget* window, bool ignore) {
  return guarded_window_call(window, [window, ignore] {
    GdkWindow* gdk = gdk_of(window);
    if (!gdk) throw std::runtime_error("window has no native window");
    if (ignore) {
      cairo_region_t* empty = cairo_region_create();
      // An empty region leaves no spot that takes the pointer, while the null region below removes
      // the shape, so the whole window takes input again.
      gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
      cairo_region_destroy(empty);
    } else {
      gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
  });
}

GuardedResult set_window_alpha(GtkWidget* window, double alpha) {
  return guarded_window_call(window, [window, alpha] {
    Display* display = xdisplay_of(window);
    const ::Window xid = xid_of(window);
    if (!display || !xid) throw std::runtime_error("window has no X11 window");
    const double clamped = std::clamp(alpha, 0.0, 1.0);
    // Scales to the full 32-bit range: 1.0 gives 4294967295 and 0.001 gives 4294967. Xlib takes
    // format 32 data as longs, even where a long has 64 bits.
    const unsigned long opacity = static_cast<unsigned long>(std::llround(clamped * 0xFFFFFFFFu));
    const Atom atom = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    XChangeProperty(display, xid, atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&opacity), 1);
    XSync(display, False);
  });
}

GuardedResult set_window_level(GtkWidget* window, std::int64_t level) {
  return guarded_window_call(window, [window, level] {
    const Stacking stacking = stacking_for_level(level);
    gtk_window_set_keep_above(GTK_WINDOW(window), stacking == Stacking::KeepAbove);
    gtk_window_set_keep_below(GTK_WINDOW(window), stacking == Stacking::KeepBelow);
    // The hints only pick the layer; the registry orders windows within it, so 25 stays above 24
    // although both are KeepAbove.
    register_window_level(xid_of(window), level);
  });
}

GuardedResult set_window_movable(GtkWidget* window, bool movable) {
  return guarded_window_call(window, [window, movable] {
    Display* display = xdisplay_of(window);
    const ::Window xid = xid_of(window);
    if (!display || !xid) throw std::runtime_error("window has no X11 window");
    const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    long hints[5] = {0, 0, 0, 0, 0};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The write below replaces all five items, so the present ones are read first; only the
    // functions flag and item 1 are then changed.
    if (XGetWindowProperty(display, xid, atom, 0, 5, False, atom, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      const long* existing = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < std::min<unsigned long>(count, 5); ++i) hints[i] = existing[i];
      XFree(data);
    }
    hints[0] |= kMotifFlagFunctions;
    // With "all" set, the listed functions are the ones taken away.
    hints[1] = movable ? kMotifFunctionAll : (kMotifFunctionAll | kMotifFunctionMove);
    XChangeProperty(display, xid, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
    XSync(display, False);
  });
}

GuardedResult set_window_collection_behavior(GtkWidget* window, std::uint64_t behavior) {
  return guarded_window_call(window, [window, behavior] {
    // Only the exact value 88 counts; one that merely contains its bits, such as 89, clears the
    // hints.
    const bool stationary = behavior == kStationaryCollectionBehavior;
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), stationary);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), stationary);
    if (stationary) {
      gtk_window_stick(GTK_WINDOW(window));
    } else {
      gtk_window_unstick(GTK_WINDOW(window));
    }
  });
}

GuardedResult set_window_movable_by_background(GtkWidget* window, bool) {
  return guarded_window_call(window, [] {});
}

GuardedResult set_window_excluded_from_windows_menu(GtkWidget* window, bool) {
  return guarded_window_call(window, [] {});
}

GuardedResult order_window_front_regardless(GtkWidget* window) {
  return guarded_window_call(window, [window] {
    // Has to precede the show, as the hint takes effect when the window is mapped.
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_widget_show(window);
    if (GdkWindow* gdk = gtk_widget_get_window(window)) gdk_window_raise(gdk);
  });
}

std::vector<WindowMessage> stationary_messages(GtkWidget* window, bool lock_in_place) {
  // Nothing is sent yet: the lambdas hold the bare window pointer, so the widget must outlive the
  // list.
  std::vector<WindowMessage> messages{
      [window] { return set_window_collection_behavior(window, kStationaryCollectionBehavior); }};
  if (lock_in_place) {
    messages.push_back([window] { return set_window_movable(window, false); });
    messages.push_back([window] { return set_window_movable_by_background(window, false); });
    messages.push_back([window] { return set_window_excluded_from_windows_menu(window, true); });
  }
  return messages;
}

GuardedResult send_in_order(const std::vector<WindowMessage>& messages) {
  for (const auto& message : messages) {
    if (auto sent = message(); !sent) return sent;
  }
  return {};
}

void make_window_stationary(GtkWidget* window, bool lock_in_place) {
  if (auto sent = send_in_order(stationary_messages(window, lock_in_place)); !sent) panic(sent.error());
}

}  // namespace fw
