// The floating camera preview: an undecorated GTK window (skip-taskbar, sticky, keep-above, never
// focused, empty input shape) showing the latest frame aspect-filled, with its top corners rounded
// (radius 12). Its X id is registered as never shared, so screenshots and display recordings leave
// it out. Positions are X root coordinates of the top-left corner, in points (pixels on X11).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "camera_capture/capture_rules.h"
#include "sck/sample_buffer.h"

typedef struct _GtkWidget GtkWidget;

namespace fw::native::camera {

// The newest frame for a preview, handed from the capture thread to the main thread.
class PreviewFrames : public std::enable_shared_from_this<PreviewFrames> {
 public:
  // Any thread: keeps `frame` as the newest and asks the main loop for one redraw.
  void publish(SampleRef frame);
  // Main thread.
  SampleRef latest();
  // Main thread: the widget redrawn on each publish, or none.
  void attach(GtkWidget* area) { area_ = area; }

 private:
  std::mutex mutex_;
  SampleRef latest_;                      // guarded by mutex_
  std::atomic<bool> redraw_pending_{false};
  GtkWidget* area_ = nullptr;             // main thread
};

// Main thread only; created hidden.
class PreviewWindow {
 public:
  PreviewWindow(std::shared_ptr<PreviewFrames> frames, SquareFrame frame);
  ~PreviewWindow();
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  // Maps and raises the window without giving it the focus.
  void show();
  void hide();
  // Moves the top-left corner; keeps the size.
  void move_to(int x, int top);
  // A new side that keeps the centre.
  void resize(int size);

  SquareFrame frame() const { return frame_; }
  std::uint32_t xid() const { return xid_; }

 private:
  void apply_shape();

  std::shared_ptr<PreviewFrames> frames_;
  SquareFrame frame_;  // x, top, size
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  std::uint32_t xid_ = 0;
};

}  // namespace fw::native::camera
