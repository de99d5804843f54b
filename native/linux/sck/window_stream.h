// One live capture of one X11 window, on a thread of its own with its own X connection (errors
// trapped): Composite redirection, a named window pixmap (renamed after a resize or a map), Damage
// for changes and MIT-SHM reads. Each tick (1/120 s single-window, 1/60 s display-bound) delivers one
// status to the grabber: a new frame after damage, idle without damage, blank while unmapped,
// suspended while iconic (WM_STATE), and, once, stopped when the window is destroyed or gone.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "sck/frame_grabber.h"

struct SwsContext;  // libswscale

namespace fw::native {

struct WindowStreamOptions {
  uint32_t window = 0;  // X11 window id
  int width = 0;        // output pixels
  int height = 0;
  // Display-bound: the window at its place on the display it overlaps most, clipped to that display,
  // unscaled. Otherwise the whole window scaled to width × height.
  bool display_bound = false;
};

class WindowStream {
 public:
  // Starts the capture thread and waits for its setup (5 s at most). The error is already logged.
  static std::expected<std::unique_ptr<WindowStream>, std::string> start(const WindowStreamOptions& options,
                                                                         std::shared_ptr<FrameGrabber> grabber);
  // Stops the thread (waits 2 s at most, then leaves it to end on its own).
  ~WindowStream();

  WindowStream(const WindowStream&) = delete;
  WindowStream& operator=(const WindowStream&) = delete;

  struct Shared;

 private:
  explicit WindowStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// Scales (or copies) a BGRX image into a new width × height BGRA frame, alpha 255. `*scaler` is the
// caller's cached swscale context (freed by the caller); the frame comes from `pool` when given.
SampleRef scale_into(const uint8_t* src, int src_w, int src_h, int src_stride, int width, int height,
                     ::SwsContext** scaler, SamplePool* pool = nullptr);
// Whether the window id names an existing window; `*count` receives the number of top-level windows.
bool window_exists(uint32_t window, unsigned long* count);

}  // namespace fw::native
