/*
 * Turns an X window id into a WebKit snapshot: the id is matched against this process's toplevels,
 * the first web view below the match is asked for its picture, and on_snapshot hands the outcome
 * to the caller's callback. A heap-allocated Pending carries the callback and request across the
 * asynchronous call.
 */
#include "webview/web_view_snapshot.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace webview {
namespace {

WebKitWebView* first_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = first_web_view(GTK_WIDGET(child->data));
  }
  // The list belongs to the caller but the widgets in it do not, so only the list is freed.
  g_list_free(children);
  return found;
}

GtkWidget* toplevel_with_xid(std::uintptr_t xid) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = toplevels; item != nullptr && found == nullptr; item = item->next) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(item->data));
    // An unrealized toplevel has no GdkWindow, and the XID can be asked only of an X11 one, so
    // both are tested first.
    if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk) && gdk_x11_window_get_xid(gdk) == xid) found = GTK_WIDGET(item->data);
  }
  g_list_free(toplevels);
  return found;
}

struct Pending {
  SnapshotDone done;
  void* request;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error != nullptr) {
    pending->done(pending->request, nullptr, 1, error->message);
    g_error_free(error);
  } else {
    pending->done(pending->request, surface, 0, nullptr);
  }
  // Released after `done` has returned; a receiver that keeps the picture needs its own reference.
  if (surface != nullptr) cairo_surface_destroy(surface);
  delete pending;
}

}  // namespace

std::int32_t start_x11_window_snapshot(std::uintptr_t window, SnapshotDone done, void* request, void*) {
  GtkWidget* toplevel = window != 0 ? toplevel_with_xid(window) : nullptr;
  WebKitWebView* view = toplevel != nullptr ? first_web_view(toplevel) : nullptr;
  // Leaves before Pending is allocated, as no callback would come to free it.
  if (view == nullptr) return 0;
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                               nullptr, on_snapshot, new Pending{done, request});
  return 1;
}

}  // namespace webview
