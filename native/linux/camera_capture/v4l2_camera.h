// A V4L2 capture node as a camera source: formats from ENUM_FMT / ENUM_FRAMESIZES /
// ENUM_FRAMEINTERVALS, the active format and rate through S_FMT / S_PARM, and memory-mapped
// streaming converted to BGRA by libv4lconvert. Frame times are the driver's monotonic timestamps
// (CLOCK_MONOTONIC at dequeue when the driver has none); sequence gaps are counted as drops.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "camera_capture/camera_source.h"

namespace fw::native::camera {

// Opens the node read-write. The error is the system's text (or "not a video capture device").
std::expected<std::unique_ptr<CameraSource>, std::string> open_v4l2_camera(const std::string& path);

}  // namespace fw::native::camera
