// camera_list_devices: every /dev/video<N> node whose device capabilities include video capture, in
// ascending N (the id is the node's path, the name its card name), then the synthetic cameras of a
// test-rig build. Any thread, no state.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera_capture.h"
#include "camera_capture/camera_source.h"
#include "camera_devices/camera_nodes.h"

namespace fw::native::camera {

std::vector<CameraNode> find_camera_nodes() {
  std::vector<std::pair<int, std::string>> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
    const std::string digits = name.substr(5);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    paths.emplace_back(std::atoi(digits.c_str()), entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<CameraNode> nodes;
  for (const auto& [number, path] : paths) {
    CameraNode node{path, "", false};
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      nodes.push_back(node);  // present but not openable
      continue;
    }
    v4l2_capability caps{};
    const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    if (!queried) continue;
    const std::uint32_t device_caps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if ((device_caps & V4L2_CAP_VIDEO_CAPTURE) == 0) continue;
    node.name = reinterpret_cast<const char*>(caps.card);
    node.opened = true;
    nodes.push_back(node);
  }
  return nodes;
}

}  // namespace fw::native::camera

extern "C" char* camera_list_devices(void) {
  std::string text;
  for (const auto& device : fw::native::camera::list_camera_devices()) text += device.id + '\t' + device.name + '\n';
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}
