// The capture manager behind one camera_capture_ handle: the selected device and its session, the
// floating preview, and the recording of the camera to an H.264 MP4 file with its frame counters.
//
// Threads: selection, session and recording calls come from the handle's callers (the camera
// commands on the main thread, the recording session on its workers), one at a time per handle;
// frames arrive on the device's stream thread (the capture queue); appends run on the recording's
// encode worker; every preview call runs on the GTK main thread. Log lines go to standard error with
// the prefix "[CameraCapture]".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "camera_capture/camera_recorder.h"
#include "camera_capture/camera_source.h"
#include "camera_capture/preview_window.h"

namespace fw::native::camera {

// The cameras a selection chooses from, and how one is opened; tests substitute their own.
using DeviceLister = std::function<std::vector<CameraDevice>()>;
using CameraOpener = std::function<std::expected<std::unique_ptr<CameraSource>, std::string>(const CameraDevice&)>;
// Creates (but does not start) the file writer of a recording; tests substitute their own.
using WriterFactory = std::function<std::expected<std::unique_ptr<FrameWriter>, std::string>(
    const std::string& path, int width, int height, std::int64_t bit_rate)>;

class CameraManager : public std::enable_shared_from_this<CameraManager> {
 public:
  CameraManager();
  ~CameraManager();

  // Picks the device (`uid` empty or unknown: the first camera), then preset, format and rate.
  bool select_device(const std::string& uid);

  // Main thread. Positions are AppKit's: (x, y) of the bottom-left corner above the main display's
  // bottom edge.
  void create_preview(int size, int x, int y);
  void show_preview();
  void hide_preview();
  void set_preview_position(int x, int y);
  void set_preview_size(int size);
  std::uint32_t preview_window_id() const;

  void start_session();
  void stop_session();

  bool start_recording(const std::string& path);
  void stop_recording();

  std::int64_t first_pts_ns() const { return counters_.first_pts_ns.load(); }
  const FrameCounters& counters() const { return counters_; }

  // Test seams; set before the first selection.
  void set_devices(DeviceLister lister, CameraOpener opener) {
    lister_ = std::move(lister);
    opener_ = std::move(opener);
  }
  void set_writer_factory(WriterFactory factory) { writer_factory_ = std::move(factory); }

 private:
  void deliver(SampleRef frame, std::int64_t pts_ns);
  StreamCallbacks callbacks();

  DeviceLister lister_;
  CameraOpener opener_;
  WriterFactory writer_factory_;

  std::mutex session_mutex_;             // the caller side: device, session state
  std::unique_ptr<CameraSource> source_;  // guarded by session_mutex_
  bool running_ = false;                  // guarded by session_mutex_

  std::mutex delivery_mutex_;                  // held while a frame is delivered
  std::unique_ptr<CameraRecorder> recorder_;   // guarded by delivery_mutex_
  std::atomic<bool> recording_{false};
  FrameCounters counters_;

  std::shared_ptr<PreviewFrames> preview_frames_ = std::make_shared<PreviewFrames>();
  std::atomic<bool> preview_shown_{false};  // frames are handed to the preview only while shown
  std::unique_ptr<PreviewWindow> preview_;  // main thread
};

// The main display's height in points (the first display of framewell_display_list; 0 without one).
int main_display_height();

}  // namespace fw::native::camera
