// Preview geometry and the camera commands' answers when no recording runs and no camera is open.
#include "camera/camera_previews.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fw::camera {
namespace {

TEST(CameraPreviews, AppKitYFromThePageY) {
  struct Case {
    std::int32_t y, size;
    double height;
    std::int32_t want;
  };
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min(), kMax = std::numeric_limits<std::int32_t>::max();
  // The plain case is 1080 − (60 + 200) = 820, and a bottom edge at 1100 goes 20 below zero. The
  // height 1080.9 is cut to 1080 before the subtraction. In the last case 0 − 2 · kMax lies far
  // under the 32-bit range, so the sum y + size has to be formed in a wider type before the result
  // saturates at kMin.
  for (const auto& c : {Case{60, 200, 1080, 820}, Case{0, 200, 1080, 880}, Case{900, 200, 1080, -20},
                        Case{60, 200, 1080.9, 820}, Case{60, 200, std::nan(""), -260}, Case{0, 0, 1e12, kMax},
                        Case{kMax, kMax, 0, kMin}}) {
    EXPECT_EQ(appkit_y(c.y, c.size, c.height), c.want) << c.y << " " << c.size << " " << c.height;
  }
}

TEST(CameraPreviews, WithoutRecordingOrCameraNothingHappens) {
  CameraHost host;
  for (bool enabled : {true, false}) {
    const auto answer = set_recording_camera_enabled(host, "synthetic-camera-1", enabled);
    ASSERT_FALSE(answer) << enabled;
    EXPECT_EQ(answer.error(), "No recording in progress");
  }
  // Capturing starts after the loop, so only the hide and layout calls are held to printing
  // nothing.
  testing::internal::CaptureStdout();
  hide_camera_preview("never-shown");
  update_camera_preview_layout_core(host, "never-shown", 200, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace fw::camera
