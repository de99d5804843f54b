// The V4L2 nodes the camera group sees; shared by the device list and the camera permission check.
#pragma once

#include <string>
#include <vector>

namespace fw::native::camera {

struct CameraNode {
  std::string path;     // "/dev/video0"
  std::string name;     // the card name; empty when the node could not be opened
  bool opened = false;  // opened and answered as a video-capture device
};

// Nodes "/dev/video<N>" in ascending N: capture devices that opened, and nodes that could not be
// opened at all (opened false). Nodes that open but are not capture devices are left out.
std::vector<CameraNode> find_camera_nodes();

}  // namespace fw::native::camera
