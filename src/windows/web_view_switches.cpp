#include "windows/web_view_switches.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace {

WebKitWebView* as_web_view(void* p) {
  if (!p || !G_TYPE_CHECK_INSTANCE(p) || !WEBKIT_IS_WEB_VIEW(p)) return nullptr;
  return WEBKIT_WEB_VIEW(p);
}

}  // namespace

extern "C" void framewell_enable_webgpu(void* p) {
  WebKitWebView* view = as_web_view(p);
  if (!view) return;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!settings) {
    std::fprintf(stderr, "[framewell] enable_webgpu failed: the view has no settings\n");
    return;
  }
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; features && i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(feature);
    if (id && std::strcmp(id, "WebGPU") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      break;
    }
  }
  if (features) webkit_feature_list_unref(features);
}

// The right and bottom edges of the union of the monitors.
static void monitors_extent(GdkDisplay* display, int& right, int& bottom) {
  right = bottom = 0;
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
}

extern "C" int32_t framewell_disable_window_occlusion_detection(void* p) {
  WebKitWebView* view = as_web_view(p);
  if (!view) return -1;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(top)) return -2;
  GdkDisplay* display = gtk_widget_get_display(top);
  int right = 0, bottom = 0;
  monitors_extent(display, right, bottom);
  // WebKitGTK paints only while its window is mapped, so the window stays mapped: a managed window,
  // whose window-manager states (keep-above or below, sticky, skip taskbar and pager) the
  // presentations then set, placed past every monitor and mapped without taking the focus. The
  // window manager decides where a managed window may stand; one that keeps part of every window
  // on screen (openbox keeps a tenth) is asked again once it has mapped the window.
  gtk_window_set_focus_on_map(GTK_WINDOW(top), FALSE);
  gtk_window_move(GTK_WINDOW(top), right + 64, bottom + 64);
  gtk_widget_show(top);
  GdkWindow* window = gtk_widget_get_window(top);
  if (!window) return -2;
  cairo_region_t* none = cairo_region_create();
  gdk_window_input_shape_combine_region(window, none, 0, 0);
  cairo_region_destroy(none);
  gdk_display_sync(display);
  gtk_window_move(GTK_WINDOW(top), right + 64, bottom + 64);
  gdk_display_sync(display);
  return gtk_widget_get_mapped(top) ? 1 : -2;
}

extern "C" int32_t framewell_terminate_web_content_process(void* p) {
  WebKitWebView* view = as_web_view(p);
  if (!view) return -1;
  webkit_web_view_terminate_web_process(view);
  return 1;
}
