/*
 * Puts the newest camera frame on screen in a small square window. A capture thread hands frames
 * to PreviewFrames, which keeps the last one under a lock and posts a redraw to the main loop; the
 * window's "draw" handler then fetches that frame and paints it scaled. PreviewWindow owns the
 * widgets and lends its drawing area to PreviewFrames from the end of its constructor until its
 * destructor begins. Position and size live in frame_, from which the rounded outline is rebuilt
 * on a change of size.
 */
#include "camera_capture/preview_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "camera_capture/main_queue.h"
#include "windows/unshared_windows.h"

namespace fw::native::camera {
namespace {

constexpr int kCornerRadius = 12;

// The window's region: a square whose two top corners are rounded.
cairo_region_t* rounded_top_region(int size) {
  cairo_region_t* region = cairo_region_create();
  // Half the side caps the radius so that the two corners cannot overlap. A side of 1 gives radius
  // 0: the loop is skipped and the rectangle below covers the whole window.
  const int radius = std::min(kCornerRadius, size / 2);
  for (int y = 0; y < radius; ++y) {
    const double dy = radius - y - 0.5;
    // The inset comes from the circle's equation at the row's middle, rounded up. With radius 12,
    // row 0 has dy 11.5 and inset ceil(12 - 3.43) = 9, while row 11 has dy 0.5 and inset 1.
    const int inset = static_cast<int>(std::ceil(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy))));
    const cairo_rectangle_int_t row{inset, y, std::max(0, size - 2 * inset), 1};
    cairo_region_union_rectangle(region, &row);
  }
  const cairo_rectangle_int_t rest{0, radius, size, std::max(0, size - radius)};
  cairo_region_union_rectangle(region, &rest);
  return region;
}

gboolean draw_preview(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* frames = static_cast<PreviewFrames*>(data);
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  // This reference keeps the pixels alive during painting, as the cairo surface below borrows
  // their memory instead of copying it.
  SampleRef frame = frames->latest();
  if (!frame || frame->width <= 0 || frame->height <= 0) return TRUE;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(frame->pixels.get(), CAIRO_FORMAT_RGB24, frame->width,
                                                                 frame->height, frame->stride);
  // Aspect fill: the frame covers the view, centred, its overflow cut.
  const double scale = std::max(width / frame->width, height / frame->height);
  // A 1280×720 frame in a 200×200 view has scale max(0.156, 0.278) = 0.278, so it is about 356
  // wide and starts near x = -78, y = 0.
  cairo_translate(cr, (width - frame->width * scale) / 2, (height - frame->height * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_surface_destroy(surface);
  return TRUE;
}

}  // namespace

void PreviewFrames::publish(SampleRef frame) {
  {
    std::lock_guard lock(mutex_);
    latest_ = std::move(frame);
  }
  // Frames that arrive while a redraw is already posted replace latest_ but post nothing, so a
  // busy main loop does not gather a backlog.
  if (redraw_pending_.exchange(true)) return;
  post_to_main([self = shared_from_this()] {
    // Cleared before the redraw is queued, so a frame published from here on posts its own.
    self->redraw_pending_.store(false);
    if (self->area_ && gtk_widget_get_visible(self->area_)) gtk_widget_queue_draw(self->area_);
  });
}

SampleRef PreviewFrames::latest() {
  std::lock_guard lock(mutex_);
  return latest_;
}

PreviewWindow::PreviewWindow(std::shared_ptr<PreviewFrames> frames, SquareFrame frame)
    : frames_(std::move(frames)), frame_(frame) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, "Camera Preview");
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_set_accept_focus(w, FALSE);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_window_stick(w);
  area_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(area_, frame_.size, frame_.size);
  g_signal_connect(area_, "draw", G_CALLBACK(draw_preview), frames_.get());
  gtk_container_add(GTK_CONTAINER(window_), area_);
  gtk_window_move(w, frame_.x, frame_.y);
  // Realizing creates the X window without mapping it, so its id can be registered and its shapes
  // set before it is first shown.
  gtk_widget_realize(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) xid_ = static_cast<std::uint32_t>(gdk_x11_window_get_xid(gdk));
  add_unshared_window(xid_);
  apply_shape();
  if (gdk) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  }
  frames_->attach(area_);
}

PreviewWindow::~PreviewWindow() {
  // Detached first: a redraw still waiting in the main loop then finds no widget instead of a
  // destroyed one.
  frames_->attach(nullptr);
  remove_unshared_window(xid_);
  gtk_widget_destroy(window_);
}

void PreviewWindow::show() {
  gtk_widget_show_all(window_);
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_raise(gdk);
}

void PreviewWindow::hide() { gtk_widget_hide(window_); }

void PreviewWindow::move_to(int x, int top) {
  frame_.x = x;
  frame_.y = top;
  gtk_window_move(GTK_WINDOW(window_), x, top);
}

void PreviewWindow::resize(int size) {
  if (size < 1) size = 1;
  frame_ = resize_keeping_centre(frame_, size);
  gtk_widget_set_size_request(area_, size, size);
  gtk_window_resize(GTK_WINDOW(window_), size, size);
  gtk_window_move(GTK_WINDOW(window_), frame_.x, frame_.y);
  // The outline was cut for the old side, so it is rebuilt from the size now in frame_.
  apply_shape();
  gtk_widget_queue_draw(area_);
}

void PreviewWindow::apply_shape() {
  cairo_region_t* region = rounded_top_region(frame_.size);
  gtk_widget_shape_combine_region(window_, region);
  cairo_region_destroy(region);
}

}  // namespace fw::native::camera
