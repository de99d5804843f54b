// The one-shot image of one X11 window, kept ready between shots: the window stays redirected
// (Composite, automatic) on an X connection of this object's own, so whatever its client paints
// lands in the window's pixmap, also where the window is off screen. After the redirect, a map or a
// resize the window is exposed whole, and damage tracks which part has been repainted since; a shot
// reads the pixmap once all of it has been. Any thread; shots of one window run one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "sck/sample_buffer.h"

namespace fw::native {

class HeldWindowImage {
 public:
  // Redirects the window and starts tracking its paints; none without an X connection or the
  // Composite, Damage and XFixes extensions.
  static std::unique_ptr<HeldWindowImage> hold(uint32_t window);
  // Ends the redirect (the server then shows the window as before).
  ~HeldWindowImage();
  HeldWindowImage(const HeldWindowImage&) = delete;
  HeldWindowImage& operator=(const HeldWindowImage&) = delete;

  // The window scaled to width × height. The first shot after the redirect, a map or a resize
  // exposes the window (unless it was redirected already) and waits until the repaint has covered
  // it and then 100 ms have passed without damage, 1 s at most; later shots read at once. None when the
  // window is unmapped, gone or was not painted whole in time.
  SampleRef shot(int width, int height);
  // Whether the window has been destroyed (a held image of it is of no further use). Never waits
  // for a running shot (answers false then).
  bool gone();

  struct State;

 private:
  explicit HeldWindowImage(std::unique_ptr<State> state);
  std::mutex mutex_;
  std::unique_ptr<State> state_;
};

}  // namespace fw::native
