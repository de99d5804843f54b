/*
 * Keeps a copy of the X server's pointer image with its place in root pixels, and blends it into
 * captured frames. Refreshing comes first; the overlap test and the drawing then read only the
 * stored fields, so they need no connection.
 */
#include "display_stream/cursor_overlay.h"

#include <X11/extensions/Xfixes.h>

namespace fw::native {

bool CursorOverlay::refresh(::Display* display) {
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) return false;
  const bool changed = image->x != pointer_x_ || image->y != pointer_y_ || image->cursor_serial != serial_;
  // A mere move keeps the stored pixels; the empty test forces the first copy even if the serial
  // equals the initial 0.
  if (image->cursor_serial != serial_ || argb_.empty()) {
    argb_.resize(static_cast<std::size_t>(image->width) * image->height);
    // XFixes delivers each pixel in an unsigned long, 64 bits wide on LP64, so a plain memcpy
    // would misplace them.
    for (std::size_t i = 0; i < argb_.size(); ++i) argb_[i] = static_cast<std::uint32_t>(image->pixels[i]);
    width_ = image->width;
    height_ = image->height;
    serial_ = image->cursor_serial;
  }
  pointer_x_ = image->x;
  pointer_y_ = image->y;
  // A pointer at x 100 with hotspot 4 puts the image's left edge at 96.
  left_ = image->x - image->xhot;
  top_ = image->y - image->yhot;
  XFree(image);
  return changed;
}

void CursorOverlay::set(int left, int top, int width, int height, std::vector<std::uint32_t> argb) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  argb_ = std::move(argb);
}

bool CursorOverlay::overlaps(const PixelRect& area) const {
  return width_ > 0 && left_ < area.x + area.width && area.x < left_ + width_ && top_ < area.y + area.height &&
         area.y < top_ + height_;
}

void CursorOverlay::draw(std::uint8_t* bgra, int stride, const PixelRect& area) const {
  // The size check keeps the indexing below inside the pixel vector.
  if (!overlaps(area) || argb_.size() < static_cast<std::size_t>(width_) * height_) return;
  for (int cy = 0; cy < height_; ++cy) {
    const int fy = top_ + cy - area.y;
    if (fy < 0 || fy >= area.height) continue;
    for (int cx = 0; cx < width_; ++cx) {
      const int fx = left_ + cx - area.x;
      if (fx < 0 || fx >= area.width) continue;
      const std::uint32_t p = argb_[static_cast<std::size_t>(cy) * width_ + cx];
      const std::uint32_t a = p >> 24;
      if (a == 0) continue;
      std::uint8_t* d = bgra + static_cast<std::ptrdiff_t>(fy) * stride + static_cast<std::ptrdiff_t>(fx) * 4;
      const std::uint32_t keep = 255 - a;
      const std::uint32_t src[3] = {p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff};  // B, G, R
      for (int c = 0; c < 3; ++c) {
        // The source is already multiplied by alpha, so only the background is scaled, rounded to
        // nearest: 200 at keep 127 gives 25527 / 255 = 100.
        const std::uint32_t v = src[c] + (d[c] * keep + 127) / 255;
        d[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
      }
      d[3] = 255;
    }
  }
}

}  // namespace fw::native
