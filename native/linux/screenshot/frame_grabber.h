// One-shot frames of the X server: the root window through MIT-SHM (plain GetImage when the server
// cannot share memory with us), and single windows or windows left out of the picture through the
// offscreen pixmaps of Composite's automatic redirection. Calling thread; the connection's errors
// are trapped (x11::Connection).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "displays/x11_connection.h"

namespace fw::native {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct BgraImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;  // BGRA, rows packed, alpha 255
};

// The rectangle of root coordinates (x, y, width, height) cropped by (crop_x, crop_y, crop_width,
// crop_height) relative to its corner, clamped to the rectangle and to the root window and cut to
// whole pixels. Empty (width or height 0) when nothing of it remains.
PixelRect crop_rect(double x, double y, double width, double height, bool has_crop, double crop_x, double crop_y,
                    double crop_width, double crop_height, int root_width, int root_height);

// Copies `width` × `height` pixels from (sx, sy) of `source` into `dst` (row stride `dst_stride`
// bytes) as BGRA with alpha 255, whatever the visual's channel masks.
void copy_image_pixels(XImage* source, const Visual* visual, int sx, int sy, int width, int height,
                       std::uint8_t* dst, int dst_stride);

// The screen content of `area` (root coordinates, inside the root window) as shown.
std::expected<BgraImage, std::string> grab_root(x11::Connection& connection, PixelRect area);

// Repaints the parts of `image` (which shows `area` of the screen) covered by the top-level windows
// holding the `excluded` client windows, from the other top-level windows in stacking order over
// black. Needs the top-level windows redirected (XCompositeRedirectSubwindows on the root).
std::expected<void, std::string> leave_out_windows(x11::Connection& connection, PixelRect area,
                                                   const std::vector<::Window>& excluded, BgraImage& image);

// The content of `area` (root coordinates) painted only from the top-level window holding `client`.
std::expected<BgraImage, std::string> grab_window(x11::Connection& connection, ::Window client, PixelRect area);

}  // namespace fw::native
