/*
 * Draws a still picture over a GTK window's content and finds, shares and removes that drawing
 * again. A window is resolved from its X id to its toplevel and from there to its overlay, and the
 * view is one more child of that overlay. Everything about a view hangs on the widget as object
 * data: a tag by which it is recognised and a block with picture and surface. Dropping that block
 * ends the painting, even if the widget itself lives on.
 */
#include "freeze_frame/freeze_frame_view.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace fw::native {
namespace {

constexpr const char* kTagKey = "framewell-freeze-frame-tag";
constexpr const char* kPictureKey = "framewell-freeze-frame-picture";

// What a view holds: the shared picture and a cairo surface over its pixels.
struct Shown {
  // The surface points into this picture's pixels, so the picture must outlive it. It does: the
  // destructor's body releases the surface before the members go.
  std::shared_ptr<const FreezePicture> picture;
  cairo_surface_t* surface = nullptr;
  ~Shown() {
    if (surface) cairo_surface_destroy(surface);
  }
};

gboolean paint(GtkWidget* view, cairo_t* cr, gpointer) {
  auto* shown = static_cast<Shown*>(g_object_get_data(G_OBJECT(view), kPictureKey));
  if (!shown || !shown->surface) return FALSE;
  // An 8 × 8 picture in a view of 200 × 150 is scaled by 25 across and 18.75 down.
  const double width = gtk_widget_get_allocated_width(view), height = gtk_widget_get_allocated_height(view);
  // Both axes scaled on their own: the picture fills the view whatever its aspect.
  cairo_scale(cr, width / shown->picture->width, height / shown->picture->height);
  cairo_set_source_surface(cr, shown->surface, 0, 0);
  // The filter belongs to the pattern that the line above has just made the source, so the order
  // matters.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

GtkWidget* own_toplevel(std::uintptr_t xid) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || xid == 0) return nullptr;
  GdkWindow* gdk = gdk_x11_window_lookup_for_display(display, static_cast<Window>(xid));
  if (!gdk) return nullptr;
  gpointer widget = nullptr;
  // GTK stores the owning widget as the GdkWindow's user data. The id of a window inside a
  // toplevel leads to some other widget and is refused below.
  gdk_window_get_user_data(gdk, &widget);
  return widget && GTK_IS_WINDOW(widget) ? GTK_WIDGET(widget) : nullptr;
}

GtkWidget* content_overlay(GtkWidget* toplevel) {
  if (!toplevel) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(toplevel));
  return child && GTK_IS_OVERLAY(child) ? child : nullptr;
}

GtkWidget* find_freeze_frame_view(GtkWidget* overlay) {
  // The list is a fresh copy, so it is freed here; the children in it are not ours to release.
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  GtkWidget* found = nullptr;
  for (GList* item = children; item && !found; item = item->next) {
    if (GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item->data), kTagKey)) == kFreezeFrameTag)
      found = GTK_WIDGET(item->data);
  }
  g_list_free(children);
  return found;
}

std::shared_ptr<const FreezePicture> freeze_frame_picture(GtkWidget* view) {
  auto* shown = view ? static_cast<Shown*>(g_object_get_data(G_OBJECT(view), kPictureKey)) : nullptr;
  return shown ? shown->picture : nullptr;
}

// `picture` must not be null, since its pixels and size are read right away.
void add_freeze_frame_view(GtkWidget* overlay, std::shared_ptr<const FreezePicture> picture) {
  GtkWidget* view = gtk_drawing_area_new();
  g_object_set_data(G_OBJECT(view), kTagKey, GSIZE_TO_POINTER(kFreezeFrameTag));
  auto* shown = new Shown{std::move(picture)};
  // The surface reads the shared pixels in place; FreezePicture rows are width × 4 bytes, which is
  // cairo's stride for RGB24 (BGRX in memory on this platform).
  shown->surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(shown->picture->bgra.data()),
                                                       CAIRO_FORMAT_RGB24, shown->picture->width,
                                                       shown->picture->height, shown->picture->width * 4);
  // From here the widget owns the block and deletes it when the key is overwritten or the widget
  // is finalised.
  g_object_set_data_full(G_OBJECT(view), kPictureKey, shown, [](gpointer p) { delete static_cast<Shown*>(p); });
  gtk_widget_set_halign(view, GTK_ALIGN_FILL);
  gtk_widget_set_valign(view, GTK_ALIGN_FILL);
  g_signal_connect(view, "draw", G_CALLBACK(&paint), nullptr);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), view);  // above every earlier child
  gtk_widget_show(view);
  gtk_widget_queue_draw(overlay);
}

void remove_freeze_frame_view(GtkWidget* view) {
  // Setting the key to null deletes the block at once, so the picture is released even while
  // someone else still holds the widget. A later draw finds nothing and paints nothing.
  g_object_set_data(G_OBJECT(view), kPictureKey, nullptr);
  if (GtkWidget* parent = gtk_widget_get_parent(view)) {
    gtk_container_remove(GTK_CONTAINER(parent), view);  // the container held the only reference
    gtk_widget_queue_draw(parent);
  }
}

}  // namespace fw::native
