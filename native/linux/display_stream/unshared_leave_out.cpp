/*
 * Works on one grab at a time: for each window from unshared_windows() that shows inside it, the
 * covered part is copied out of the frame, handed to leave_out_windows and copied back. A grab
 * that no such window touches costs only the position queries. redirected_ carries over between
 * calls, so the redirect is requested only until it succeeds.
 */
#include "display_stream/unshared_leave_out.h"

#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "windows/unshared_windows.h"

namespace fw::native {
namespace {

// The viewable window's rectangle on the root, clipped to `rect`; none when nothing of it shows.
std::optional<PixelRect> covered(::Display* display, ::Window window, const PixelRect& rect) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  ::Window child = 0;
  // The window's own x and y are relative to its parent, which may be a window manager's frame, so
  // the server translates its corner to the root.
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return std::nullopt;
  const int left = std::max(x, rect.x), top = std::max(y, rect.y);
  const int right = std::min(x + a.width, rect.x + rect.width), bottom = std::min(y + a.height, rect.y + rect.height);
  // For a grab of 1920 x 1080 at 1920,0 and a window of 400 x 300 at 1800,100, the result is 280 x
  // 300 at 1920,100. Windows that merely touch the edge give an empty span and are dropped.
  if (right <= left || bottom <= top) return std::nullopt;
  return PixelRect{left, top, right - left, bottom - top};
}

}  // namespace

void UnsharedLeaveOut::apply(x11::Connection& connection, const PixelRect& rect, FwSampleBuffer& frame) {
  const std::vector<::Window> windows = unshared_windows();
  if (windows.empty()) return;
  ::Display* display = connection.get();
  for (::Window window : windows) {
    const auto clip = covered(display, window, rect);
    // Collects the error of a window that closed meanwhile; otherwise the check after the redirect
    // would take it for its own.
    connection.take_error();
    if (!clip) continue;
    if (!redirected_) {
      int event_base = 0, error_base = 0;
      if (!XCompositeQueryExtension(display, &event_base, &error_base)) return;
      XCompositeRedirectSubwindows(display, connection.root(), CompositeRedirectAutomatic);
      if (connection.take_error()) return;
      redirected_ = true;
    }
    BgraImage part;
    part.width = static_cast<std::uint32_t>(clip->width);
    part.height = static_cast<std::uint32_t>(clip->height);
    part.bytes.resize(static_cast<std::size_t>(clip->width) * clip->height * 4);
    const std::size_t row_bytes = static_cast<std::size_t>(clip->width) * 4;
    // Turns a row of the clip into an address in the frame, whose first pixel is the corner of
    // `rect`: a clip at 1930,100 in a grab at 1920,0 starts at row 100, 40 bytes in.
    const auto frame_row = [&](int row) {
      return frame.pixels.get() + static_cast<std::ptrdiff_t>(clip->y - rect.y + row) * frame.stride +
             static_cast<std::ptrdiff_t>(clip->x - rect.x) * 4;
    };
    // Goes row by row because `part` is packed tightly while the frame's stride may be wider.
    for (int row = 0; row < clip->height; ++row)
      std::memcpy(part.bytes.data() + row * row_bytes, frame_row(row), row_bytes);
    (void)leave_out_windows(connection, *clip, {window}, part);
    for (int row = 0; row < clip->height; ++row)
      std::memcpy(frame_row(row), part.bytes.data() + row * row_bytes, row_bytes);
  }
}

}  // namespace fw::native
