#include "export_helpers/render_window_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "camera_capture/main_queue.h"
#include "displays/x11_connection.h"
#include "export_helpers.h"
#include "export_helpers/web_view_snapshot.h"

namespace fw::native {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRepaintLimit = std::chrono::seconds(1);
constexpr const char* kNoAnswer = "the main thread did not answer within 1 s";
constexpr const char* kNotOwn = "not a window of this process";

// One piece of main-thread work (a lookup, a repaint), shared by the waiting caller and whatever
// finishes it, which may come after the caller gave up.
struct MainJob {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> failure;  // why it could not be done
  bool finished = false;
  gulong handler = 0;  // the repaint's frame-clock handler; main thread only
};
using MainJobRef = std::shared_ptr<MainJob>;

void finish(MainJob& job, std::optional<std::string> failure) {
  std::lock_guard lock(job.mutex);
  if (job.finished) return;
  job.failure = std::move(failure);
  job.finished = true;
  job.changed.notify_all();
}

bool is_finished(MainJob& job) {
  std::lock_guard lock(job.mutex);
  return job.finished;
}

// Main thread: the paint that follows the invalidation has been sent; once the server has handled
// it, the window's pixmap holds it.
void on_after_paint(GdkFrameClock* clock, gpointer data) {
  const MainJobRef job = *static_cast<MainJobRef*>(data);
  gdk_display_sync(gdk_display_get_default());
  finish(*job, std::nullopt);
  g_signal_handler_disconnect(clock, job->handler);  // frees `data`
}

GdkWindow* own_gdk_window(FwWindowRef window) {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_window_lookup_for_display(display, static_cast<Window>(window))
                                                : nullptr;
}

// Main thread: invalidates all of the window and its children and waits for the next paint.
void start_repaint(const MainJobRef& job, FwWindowRef window) {
  GdkWindow* gdk = own_gdk_window(window);
  GdkFrameClock* clock = gdk ? gdk_window_get_frame_clock(gdk) : nullptr;
  if (!clock) return finish(*job, kNotOwn);
  job->handler = g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(on_after_paint), new MainJobRef(job),
      [](gpointer data, GClosure*) {
        const std::unique_ptr<MainJobRef> owned(static_cast<MainJobRef*>(data));
        finish(**owned, "the window went away before it was repainted");
      },
      GConnectFlags(0));
  gdk_window_invalidate_rect(gdk, nullptr, TRUE);
}

// Runs `start` on the main thread and waits until it or what it started finishes the job, at most
// 1 s; answers the job's failure. The main thread (also outside its loop, as a test's is) runs it
// itself, turning the default context; any other posts it to the main loop.
std::optional<std::string> on_main_and_wait(void (*start)(const MainJobRef&, FwWindowRef), FwWindowRef window) {
  auto job = std::make_shared<MainJob>();
  const auto deadline = Clock::now() + kRepaintLimit;
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context) || on_snapshot_main_thread()) {
    start(job, window);
    const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!is_finished(*job) && Clock::now() < deadline) g_main_context_iteration(context, TRUE);
    g_source_remove(tick);
  } else {
    post_to_main([job, window, start] { start(job, window); });
    std::unique_lock lock(job->mutex);
    job->changed.wait_until(lock, deadline, [&] { return job->finished; });
  }
  std::lock_guard lock(job->mutex);
  if (!job->finished) return std::string(kNoAnswer);
  return job->failure;
}

// The window's attributes, checked for a capture at width × height.
std::optional<std::string> check_window(x11::Connection& connection, FwWindowRef window, int width, int height) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(connection.get(), static_cast<Window>(window), &attributes) || connection.take_error())
    return std::string("no such window");
  if (attributes.map_state != IsViewable) return std::string("the window is not mapped");
  if (attributes.depth != 24 || !attributes.visual || attributes.visual->red_mask != 0xFF0000 ||
      attributes.visual->blue_mask != 0xFF)
    return fmt::format("the window has depth {}, not 24-bit RGB", attributes.depth);
  if (attributes.width != width || attributes.height != height)
    return fmt::format("the window is {}x{}, not {}x{}", attributes.width, attributes.height, width, height);
  return std::nullopt;
}

std::unexpected<std::string> failed(std::string why) { return std::unexpected(std::move(why)); }

}  // namespace

std::expected<bool, std::string> is_own_window(FwWindowRef window) {
  if (window == 0) return false;
  const auto missed = on_main_and_wait(
      [](const MainJobRef& job, FwWindowRef w) {
        finish(*job, own_gdk_window(w) ? std::nullopt : std::optional<std::string>(kNotOwn));
      },
      window);
  if (!missed) return true;
  if (*missed == kNotOwn) return false;
  return std::unexpected(*missed);
}

bool redirect_window_contents(FwWindowRef window) {
  GdkDisplay* display = gdk_display_get_default();
  if (window == 0 || !display || !GDK_IS_X11_DISPLAY(display)) return false;
  ::Display* dpy = gdk_x11_display_get_xdisplay(display);
  int event_base = 0, error_base = 0;
  if (!XCompositeQueryExtension(dpy, &event_base, &error_base)) return false;
  gdk_x11_display_error_trap_push(display);
  XCompositeRedirectWindow(dpy, static_cast<Window>(window), CompositeRedirectAutomatic);
  return gdk_x11_display_error_trap_pop(display) == 0;
}

std::expected<SampleRef, std::string> capture_render_window(FwWindowRef window, int width, int height) {
  if (window == 0 || width <= 0 || height <= 0) return failed("nothing to capture");
  auto connection = x11::Connection::open();
  if (!connection) return failed(connection.error());
  ::Display* dpy = connection->get();
  int event_base = 0, error_base = 0;
  if (!XCompositeQueryExtension(dpy, &event_base, &error_base)) return failed("the X server has no Composite extension");
  if (auto wrong = check_window(*connection, window, width, height)) return failed(*wrong);
  // Only a redirected window has a pixmap; without one its pixels off screen are lost.
  const Pixmap probe = XCompositeNameWindowPixmap(dpy, static_cast<Window>(window));
  if (connection->take_error()) return failed("the window is not redirected");
  XFreePixmap(dpy, probe);
  if (auto missed = on_main_and_wait(&start_repaint, window)) return failed(*missed);
  // Checked again: a map or resize meanwhile gives the window a new pixmap the repaint may not fill.
  if (auto wrong = check_window(*connection, window, width, height)) return failed(*wrong);
  const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, static_cast<Window>(window));
  XImage* image = XGetImage(dpy, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  XFreePixmap(dpy, pixmap);
  const std::optional<std::string> error = connection->take_error();
  const auto destroy = [](XImage* i) { XDestroyImage(i); };
  const std::unique_ptr<XImage, decltype(destroy)> owned(image, destroy);
  if (error || !image) return failed(error.value_or("the window's pixmap could not be read"));
  if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst ||
      image->width != width || image->height != height)
    return failed("the window's pixmap is not 32-bit BGRX");
  SampleRef frame = SampleRef::allocate(width, height);
  if (!frame) return failed("out of memory");
  for (int row = 0; row < height; ++row) {
    const auto* from = reinterpret_cast<const uint8_t*>(image->data) + int64_t{row} * image->bytes_per_line;
    uint8_t* to = frame->pixels.get() + int64_t{row} * frame->stride;
    std::memcpy(to, from, std::size_t(width) * 4);
    for (int x = 0; x < width; ++x) to[x * 4 + 3] = 255;  // depth 24: the fourth byte is padding
  }
  return frame;
}

}  // namespace fw::native

int32_t framewell_redirect_render_window(FwWindowRef window) {
  return fw::native::redirect_window_contents(window) ? 1 : 0;
}
