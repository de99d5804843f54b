// Leaves the windows that are never shared (windows/unshared_windows.h) out of a display stream's
// grabs: the part of a grab that such a window covers is painted again from the windows below it.
// Capture thread only, on the stream's own connection.
#pragma once

#include "displays/x11_connection.h"
#include "sck/sample_buffer.h"
#include "screenshot/frame_grabber.h"

namespace fw::native {

class UnsharedLeaveOut {
 public:
  // `frame` holds the grab of `rect` (root pixels). The first window met redirects the top-level
  // windows (Composite, automatic) on `connection` for the rest of its life.
  void apply(x11::Connection& connection, const PixelRect& rect, FwSampleBuffer& frame);

 private:
  bool redirected_ = false;
};

}  // namespace fw::native
