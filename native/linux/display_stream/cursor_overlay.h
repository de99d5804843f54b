// The pointer as the screen shows it (XFixes cursor image and position), drawn into captured frames.
// One per capture thread; uses that thread's connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "screenshot/frame_grabber.h"

namespace fw::native {

class CursorOverlay {
 public:
  // Reads the current cursor image and position; true when either changed since the last read.
  bool refresh(::Display* display);
  // Whether the cursor image lies (partly) inside `area` (root pixels).
  bool overlaps(const PixelRect& area) const;
  // Blends the premultiplied cursor image over a BGRA frame that shows `area`.
  void draw(std::uint8_t* bgra, int stride, const PixelRect& area) const;

  // For tests: a cursor of the given size whose top-left corner is at (left, top), ARGB premultiplied.
  void set(int left, int top, int width, int height, std::vector<std::uint32_t> argb);

 private:
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int pointer_x_ = -1, pointer_y_ = -1;
  unsigned long serial_ = 0;
  std::vector<std::uint32_t> argb_;
};

}  // namespace fw::native
