// A camera device as the capture manager drives it: its formats, the active format and frame rate,
// and streaming of BGRA frames on a thread of its own. Two kinds: V4L2 nodes and, in test-rig builds,
// synthetic cameras. Every method but the callbacks is called from the manager's owner thread, one
// at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_capture/capture_rules.h"
#include "sck/sample_buffer.h"

namespace fw::native::camera {

// What a stream hands to the manager, on the stream's thread.
struct StreamCallbacks {
  // One frame (BGRA, alpha 255) and its capture time, CLOCK_MONOTONIC ns.
  std::function<void(SampleRef frame, std::int64_t pts_ns)> frame;
  // Frames the device reported lost (sequence gaps).
  std::function<void(std::uint64_t count)> dropped;
  // The stream ended on its own; no frames follow.
  std::function<void(const std::string& cause)> failed;
};

class CameraSource {
 public:
  virtual ~CameraSource() = default;

  virtual const std::vector<CaptureFormat>& formats() const = 0;
  // The format now active; width and height 0 when none is known.
  virtual CaptureFormat active_format() const = 0;
  // Makes formats()[index] active (while not streaming). The error is the device's.
  virtual std::expected<void, std::string> set_format(std::size_t index) = 0;
  // Asks for `rate` frames per second; false when the device refused.
  virtual bool set_frame_rate(int rate) = 0;

  // Starts the stream thread; frames arrive through `callbacks` until stop().
  virtual std::expected<void, std::string> start(StreamCallbacks callbacks) = 0;
  // Ends the stream and joins its thread; no callback runs after it returns. Harmless when stopped.
  virtual void stop() = 0;
};

// One camera the system offers: id (a V4L2 node path, or "synthetic-camera-<i>") and name.
struct CameraDevice {
  std::string id;
  std::string name;
};

// V4L2 capture nodes in ascending number, then the synthetic cameras asked for.
std::vector<CameraDevice> list_camera_devices();

// Opens a device for capture. The error is the description of the failure.
std::expected<std::unique_ptr<CameraSource>, std::string> open_camera(const CameraDevice& device);

}  // namespace fw::native::camera
