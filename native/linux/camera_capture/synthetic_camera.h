// Synthetic cameras, a door for tests: built only into test-rig builds (FRAMEWELL_TEST_RIG) and off
// unless FRAMEWELL_SYNTHETIC_CAMERA=<n> (1 to 4) asks for them. Camera i (from 1) has the id
// "synthetic-camera-<i>" and the name "Synthetic Camera <i>", offers 640×480, 1280×720 and 1920×1080
// at 1 to 30 frames per second, and fills each frame with its colour, with the frame number along
// the top as 16×16 squares (bit 0 leftmost; white for 1, black for 0). Release builds have none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "camera_capture/camera_source.h"

namespace fw::native::camera {

// The cameras asked for, read once per process; an invalid value warns once on standard error.
int synthetic_camera_count();
// i for "synthetic-camera-<i>" with 1 <= i <= count, else none.
std::optional<int> synthetic_camera_index(const std::string& id);
// A stream of camera `index`'s frames; none in release builds.
std::unique_ptr<CameraSource> open_synthetic_camera(int index);

// Test-rig builds only: the pieces behind the three above.
struct SyntheticCount {
  int count = 0;         // 0..4
  bool invalid = false;  // the variable was set to something else than 1..4
};
// The reading of FRAMEWELL_SYNTHETIC_CAMERA's value (NULL: unset).
SyntheticCount parse_synthetic_camera_count(const char* value);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
// (40, 80, 200), (200, 80, 40), (40, 200, 80), (200, 200, 40) for i = 1..4.
Rgb synthetic_camera_colour(int index);
// Paints one frame of camera `index` showing `frame_number`.
void paint_synthetic_frame(FwSampleBuffer& frame, int index, std::uint64_t frame_number);

}  // namespace fw::native::camera
