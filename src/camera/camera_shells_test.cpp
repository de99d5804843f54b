// The camera shell windows against a scripted window host: page addresses, sizes, replacement by
// index, the printed lines, closing all of them and the toggle event.
#include "camera/camera_shells.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace fw::camera {
namespace {

using testing::ElementsAre;

// An in-memory window host. The callbacks made by host() capture `this`, so a Windows object must
// outlive the CameraHost taken from it and must not be moved meanwhile.
struct Windows {
  std::map<std::string, ShellWindowSpec> open;
  std::vector<std::string> closed;
  std::string fail;  // non-empty: creation fails with it
  std::vector<std::pair<std::string, json::Value>> events;
  std::string emit_error;

  CameraHost host() {
    CameraHost h;
    h.open_window = [this](const ShellWindowSpec& spec) -> std::expected<void, std::string> {
      // Fails before `open` is touched, so a refused creation leaves no entry behind.
      if (!fail.empty()) return std::unexpected(fail);
      open[spec.label] = spec;
      return {};
    };
    h.close_window = [this](const std::string& label) {
      closed.push_back(label);
      // erase() gives the number of entries removed, so the answer is true only for a window that
      // was open. close_camera_preview prints its line on that answer.
      return open.erase(label) > 0;
    };
    h.window_labels = [this] {
      std::vector<std::string> labels;
      // Labels are copied out, so closing windows while walking the list doesn't disturb an
      // iteration over `open`.
      for (const auto& [label, spec] : open) labels.push_back(label);
      return labels;
    };
    // Runs the work at once on the calling thread, so the windows can be checked as soon as
    // close_all_camera_preview_windows returns.
    h.run_on_main = [](std::function<void()> work) { work(); };
    h.emit = [this](const std::string& event, const json::Value& payload) -> std::expected<void, std::string> {
      if (!emit_error.empty()) return std::unexpected(emit_error);
      events.emplace_back(event, payload);
      return {};
    };
    return h;
  }
};

TEST(CameraShells, PageAddressEncodesEveryUnsafeByte) {
  // The space becomes %20 and the parentheses %28 and %29, while letters, digits and the hyphen
  // stay as they are.
  EXPECT_EQ(camera_preview_page_address("0x1420000005ac8600", "FaceTime HD Camera (Built-in)", true),
            "camera-preview.html?deviceId=0x1420000005ac8600&deviceName=FaceTime%20HD%20Camera%20%28Built-in%29&active=1");
  // A driver-given name can neither add a parameter nor cut the address.
  EXPECT_EQ(camera_preview_page_address("/dev/video0", "Cam & Co #2", false),
            "camera-preview.html?deviceId=%2Fdev%2Fvideo0&deviceName=Cam%20%26%20Co%20%232&active=0");
}

TEST(CameraShells, OpensReplacesAndSaysSo) {
  Windows windows;
  CameraHost host = windows.host();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(open_camera_preview_window(host, "cam", "FaceTime HD Camera (Built-in)", 0, 1700, 1002, true));
  ASSERT_TRUE(open_camera_preview_window(host, "cam-b", "Desk", 2, 10, 20, false));
  // Index 2 is used a second time, so three opens leave two windows, and the checks below find the
  // size, address and position of "cam-c" under that label.
  ASSERT_TRUE(open_camera_preview_window(host, "cam-c", "Desk 2", 2, 30, 40, false));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "📷 Camera shell window opened: FaceTime HD Camera (Built-in) (camera-preview-0) active=true at (1700, 1002)\n"
            "📷 Camera shell window opened: Desk (camera-preview-2) active=false at (10, 20)\n"
            "📷 Camera shell window opened: Desk 2 (camera-preview-2) active=false at (30, 40)\n");
  // Position 0 means the warning is the first thing on stderr; the cause after the prefix is not
  // pinned here.
  EXPECT_EQ(err.find("⚠️ Failed to apply liquid glass to camera preview: "), 0u);
  ASSERT_EQ(windows.open.size(), 2u);
  const ShellWindowSpec& first = windows.open["camera-preview-0"];
  EXPECT_EQ(first.title, "Camera Preview");
  EXPECT_EQ(first.width, 200);
  EXPECT_EQ(first.height, 238);
  EXPECT_EQ(windows.open["camera-preview-2"].height, 38);
  EXPECT_EQ(windows.open["camera-preview-2"].url, "camera-preview.html?deviceId=cam-c&deviceName=Desk%202&active=0");
  EXPECT_EQ(windows.open["camera-preview-2"].x, 30);
}

TEST(CameraShells, CreationFailureAndClosing) {
  Windows windows;
  CameraHost host = windows.host();
  ASSERT_TRUE(open_camera_preview_window(host, "cam", "Cam", 7, 0, 0, true));
  // Set after the first window is open, so the second call gets through its closing step and fails
  // only at creation.
  windows.fail = "no display";
  const auto failed = open_camera_preview_window(host, "cam", "Cam", 7, 0, 0, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to create camera preview window: no display");
  EXPECT_FALSE(windows.open.count("camera-preview-7")) << "the old window of the index is already gone";

  windows.fail.clear();
  testing::internal::CaptureStdout();
  close_camera_preview(host, 9);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no window, nothing said";
  ASSERT_TRUE(open_camera_preview_window(host, "cam", "Cam", 0, 0, 0, true));
  ASSERT_TRUE(open_camera_preview_window(host, "cam", "Cam", 7, 0, 0, true));
  // The first two labels lack the prefix and must survive. The bare prefix without an index still
  // begins with "camera-preview-", so it is closed too.
  windows.open["main"] = {};
  windows.open["overlay-1"] = {};
  windows.open["camera-preview-"] = {};
  // Starts after the opens, which print lines of their own, so that only the closing is checked
  // for silence.
  testing::internal::CaptureStdout();
  close_all_camera_preview_windows(host);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::vector<std::string> left;
  for (const auto& [label, spec] : windows.open) left.push_back(label);
  EXPECT_THAT(left, ElementsAre("main", "overlay-1"));
}

TEST(CameraShells, ToggleEmitsTheDeviceId) {
  Windows windows;
  CameraHost host = windows.host();
  ASSERT_TRUE(toggle_camera_source(host, "abc"));
  ASSERT_EQ(windows.events.size(), 1u);
  EXPECT_EQ(windows.events[0].first, "camera-toggled");
  EXPECT_EQ(json::write(windows.events[0].second), R"({"deviceId":"abc"})");
  // From here the scripted emit refuses, and its text must come back behind the fixed prefix.
  windows.emit_error = "invalid event name";
  const auto failed = toggle_camera_source(host, "abc");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to emit camera-toggled event: invalid event name");
}

}  // namespace
}  // namespace fw::camera
