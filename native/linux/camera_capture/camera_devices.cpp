// The cameras of this system: V4L2 capture nodes, then synthetic cameras in test-rig builds.
#include <fmt/format.h>

#include "camera_capture/camera_source.h"
#include "camera_capture/synthetic_camera.h"
#include "camera_capture/v4l2_camera.h"
#include "camera_devices/camera_nodes.h"

namespace fw::native::camera {

// Nodes that could not be opened are left out. Since synthetic cameras come last, the default
// choice of the first entry falls on one only when no node opened.
std::vector<CameraDevice> list_camera_devices() {
  std::vector<CameraDevice> devices;
  for (const auto& node : find_camera_nodes()) {
    if (node.opened) devices.push_back(CameraDevice{node.path, node.name});
  }
  for (int i = 1; i <= synthetic_camera_count(); ++i)
    devices.push_back(CameraDevice{fmt::format("synthetic-camera-{}", i), fmt::format("Synthetic Camera {}", i)});
  return devices;
}

std::expected<std::unique_ptr<CameraSource>, std::string> open_camera(const CameraDevice& device) {
  // Synthetic ids are tested first and never reach V4L2, even when that camera does not exist;
  // every other id is opened as a device path.
  if (const auto index = synthetic_camera_index(device.id)) {
    if (auto source = open_synthetic_camera(*index)) return source;
    return std::unexpected(fmt::format("{}: no such camera", device.id));
  }
  return open_v4l2_camera(device.id);
}

}  // namespace fw::native::camera
