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
  // The window manager keeps managed windows on screen; an override-redirect window stays where
  // it is put. The flag only counts while the window is unmapped.
  const bool was_mapped = gtk_widget_get_mapped(top);
  if (was_mapped) gtk_widget_hide(top);
  gtk_widget_realize(top);
  GdkWindow* window = gtk_widget_get_window(top);
  if (!window) return -2;
  gdk_window_set_override_redirect(window, TRUE);
  gtk_widget_show(top);
  gdk_window_move(window, right + 64, bottom + 64);
  cairo_region_t* none = cairo_region_create();
  gdk_window_input_shape_combine_region(window, none, 0, 0);
  cairo_region_destroy(none);
  gdk_display_sync(display);
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  return gtk_widget_get_mapped(top) && (x >= right || y >= bottom) ? 1 : -2;
}

extern "C" int32_t framewell_terminate_web_content_process(void* p) {
  WebKitWebView* view = as_web_view(p);
  if (!view) return -1;
  webkit_web_view_terminate_web_process(view);
  return 1;
}
