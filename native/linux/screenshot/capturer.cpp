// The exported one-shot capturer of framewell_capture.h.
#include <X11/extensions/Xcomposite.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "displays/global_points.h"
#include "displays/x11_connection.h"
#include "framewell_capture.h"
#include "screenshot/frame_grabber.h"
#include "windows/unshared_windows.h"

// State of one capture, from create to destroy. The connection is held throughout because the
// redirection belongs to it; `excluded` is the capturer's own copy of the ids, and `redirected`
// tells destroy whether there is a redirection to undo.
struct FwCapturer {
  fw::native::x11::Connection connection;
  FwCaptureRequest request{};
  std::vector<Window> excluded;
  bool redirected = false;
};

namespace {

// The message is a strdup copy that the caller owns and releases with free. Callers that want no
// text pass null.
void set_error(char** error, const std::string& text) {
  if (error) *error = strdup(text.c_str());
}

// The window's rectangle on the root, now.
bool client_rect(Display* display, Window window, double& x, double& y, double& width, double& height) {
  // IsViewable also rules out a mapped window whose ancestor is unmapped. The origin comes from
  // XTranslateCoordinates because attributes.x and y are relative to the parent, which under a
  // window manager is often a frame and not the root.
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  int root_x = 0, root_y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &root_x, &root_y, &child)) return false;
  x = root_x;
  y = root_y;
  width = attributes.width;
  height = attributes.height;
  return true;
}

}  // namespace

extern "C" FW_NATIVE_EXPORT FwCapturer* framewell_capturer_create(const FwCaptureRequest* request, char** error) {
  if (error) *error = nullptr;
  if (!request) {
    set_error(error, "no capture request");
    return nullptr;
  }
  auto connection = fw::native::x11::Connection::open();
  if (!connection) {
    set_error(error, connection.error());
    return nullptr;
  }
  std::vector<Window> excluded;
  for (std::uint64_t i = 0; i < request->excluded_count; ++i) {
    excluded.push_back(static_cast<Window>(request->excluded_windows[i]));
  }
  int event_base = 0, error_base = 0;
  const bool composite = XCompositeQueryExtension(connection->get(), &event_base, &error_base);
  // Windows that are never shared (camera previews) are left out of every screen picture that can.
  if (!request->window && composite) {
    for (Window unshared : fw::native::unshared_windows()) excluded.push_back(unshared);
  }
  // Window captures and exclusions both read off-screen pixmaps, which only Composite provides. A
  // plain screen rectangle goes on without it.
  if ((request->window || !excluded.empty()) && !composite) {
    set_error(error, "the X server has no Composite extension");
    return nullptr;
  }
  auto* capturer = new FwCapturer{std::move(*connection), *request, std::move(excluded), false};
  // The ids were copied above, so the caller may free its array once create returns; clearing the
  // pointer keeps later code from reading it.
  capturer->request.excluded_windows = nullptr;
  if (!request->window) {
    // A screen rectangle arrives in global points.
    const auto root = fw::native::points::PointMapping::read(capturer->connection.get())
                          .to_root(fw::native::points::Rect{request->x, request->y, request->width, request->height});
    // Converted once, here: next_frame takes a screen request as root pixels. A window request is
    // left alone, since its rectangle is read again for each frame.
    capturer->request.x = root.x;
    capturer->request.y = root.y;
    capturer->request.width = root.width;
    capturer->request.height = root.height;
  }
  return capturer;
}

extern "C" FW_NATIVE_EXPORT int32_t framewell_capturer_start(FwCapturer* capturer, char** error) {
  if (error) *error = nullptr;
  if (!capturer) return -1;
  // Must run before the first frame of a window or exclusion request, because a window's pixmap
  // can be named only while the window is redirected. A plain screen request needs no preparation.
  if (capturer->request.window || !capturer->excluded.empty()) {
    // Automatic redirection keeps the screen painted and gives every top-level window its own
    // pixmap; it ends with this connection.
    XCompositeRedirectSubwindows(capturer->connection.get(), capturer->connection.root(), CompositeRedirectAutomatic);
    // The redirect request returns no result, so a refusal shows only as an X error. `redirected`
    // is set after this check, so destroy undoes only a redirection that took effect.
    if (auto failure = capturer->connection.take_error()) {
      set_error(error, "cannot redirect windows: " + *failure);
      return -1;
    }
    capturer->redirected = true;
  }
  return 0;
}

extern "C" FW_NATIVE_EXPORT int32_t framewell_capturer_next_frame(FwCapturer* capturer, FwCapturedFrame* frame,
                                                                  char** error) {
  if (error) *error = nullptr;
  if (!capturer || !frame) return -1;
  *frame = FwCapturedFrame{};
  Display* display = capturer->connection.get();
  const FwCaptureRequest& r = capturer->request;
  double x = r.x, y = r.y, width = r.width, height = r.height;
  // The rectangle is read anew for each frame, so the capture follows a window that moves or
  // changes size.
  if (r.window && !client_rect(display, static_cast<Window>(r.window), x, y, width, height)) {
    // Drops the error left by a window that has vanished, so that a later call does not report it
    // as its own.
    capturer->connection.take_error();
    set_error(error, "the window is not on screen");
    return -1;
  }
  const int screen = DefaultScreen(display);
  // The crop counts from the corner of the window or rectangle, and the result is cut to the
  // screen. A 200 pixel wide window at x = -50 without a crop gives x = 0 and width 150.
  fw::native::PixelRect area =
      fw::native::crop_rect(x, y, width, height, r.has_crop != 0, r.crop_x, r.crop_y, r.crop_width, r.crop_height,
                            DisplayWidth(display, screen), DisplayHeight(display, screen));
  if (area.width == 0 || area.height == 0) {
    set_error(error, "the capture area is empty");
    return -1;
  }
  std::expected<fw::native::BgraImage, std::string> image;
  if (r.window) {
    image = fw::native::grab_window(capturer->connection, static_cast<Window>(r.window), area);
  } else {
    image = fw::native::grab_root(capturer->connection, area);
    if (image && !capturer->excluded.empty()) {
      // If the exclusion fails, the error replaces the picture, so one that may still show an
      // excluded window is never handed out.
      auto left_out = fw::native::leave_out_windows(capturer->connection, area, capturer->excluded, *image);
      if (!left_out) image = std::unexpected(left_out.error());
    }
  }
  if (!image) {
    set_error(error, image.error());
    return -1;
  }
  frame->width = image->width;
  frame->height = image->height;
  frame->length = image->bytes.size();
  // Allocated with malloc because framewell_capture_free_frame releases it with free. The caller
  // owns the copy, which outlives the capturer.
  frame->bgra = static_cast<std::uint8_t*>(std::malloc(image->bytes.size()));
  if (!frame->bgra) {
    *frame = FwCapturedFrame{};
    set_error(error, "out of memory");
    return -1;
  }
  std::memcpy(frame->bgra, image->bytes.data(), image->bytes.size());
  return 0;
}

extern "C" FW_NATIVE_EXPORT void framewell_capturer_destroy(FwCapturer* capturer) {
  if (!capturer) return;
  // The undo needs the connection, so it comes before the delete that closes it.
  if (capturer->redirected) {
    XCompositeUnredirectSubwindows(capturer->connection.get(), capturer->connection.root(), CompositeRedirectAutomatic);
    capturer->connection.take_error();
  }
  delete capturer;
}

extern "C" FW_NATIVE_EXPORT void framewell_capture_free_frame(FwCapturedFrame* frame) {
  if (!frame) return;
  // The struct is cleared after the free, so a second call frees only a null pointer, which does
  // nothing.
  std::free(frame->bgra);
  *frame = FwCapturedFrame{};
}
