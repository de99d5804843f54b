/*
 * Collects the labels inside a task handed to the main thread, where the GTK and GDK calls belong,
 * and returns the finished map to the calling thread. A window that yields no X number is left out
 * and does not fail the whole read.
 */
#include "agent_bridge/own_window_labels.h"

#include <gtk/gtk.h>

#include "agent_bridge/bridge_app.h"
#include "webview/app.h"

// Last: the X headers define macros that clash with names above.
#include <gdk/gdkx.h>

namespace fw::agent_bridge {

std::map<std::uint32_t, std::string> own_window_labels_by_number() {
  webview::App* app = bridge_app();
  if (app == nullptr) return {};
  auto read = app->call_on_main([app] {
    std::map<std::uint32_t, std::string> found;
    for (const std::string& label : app->labels()) {
      webview::Window* window = app->window(label);
      if (window == nullptr) continue;
      GdkWindow* gdk = gtk_widget_get_window(window->widget());
      // A widget that is not realized has no GdkWindow, and under a backend such as Wayland there
      // is no XID to read.
      if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) continue;
      const XID number = gdk_x11_window_get_xid(gdk);
      if (number == 0) continue;
      found[static_cast<std::uint32_t>(number)] = label;
    }
    return found;
  });
  return read ? std::move(*read) : std::map<std::uint32_t, std::string>{};
}

}  // namespace fw::agent_bridge
