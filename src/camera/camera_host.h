// What the camera commands need of the application's windows, given by the application at start-up:
// web-view windows for the camera shells, the z-order of native floating windows, and events.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "common/json.h"

namespace fw::camera {

// One camera shell window as the camera commands ask for it.
struct ShellWindowSpec {
  std::string label;  // "camera-preview-<index>"
  std::string url;    // "camera-preview.html?…"
  std::string title;  // "Camera Preview"
  double width = 200, height = 38;  // logical points
  double x = 0, y = 0;              // top-left, desktop points
};

struct CameraHost {
  // Main thread. Creates the window: not resizable, visible, transparent, undecorated, always on top,
  // not focused; then level 24 without shadow, ordered front. The shell's error text on failure.
  std::function<std::expected<void, std::string>(const ShellWindowSpec&)> open_window;
  // Main thread. Closes the window of `label`; false when none was open.
  std::function<bool(const std::string& label)> close_window;
  // Main thread. Labels of the open web-view windows.
  std::function<std::vector<std::string>()> window_labels;
  // Any thread. Runs `work` on the main thread and waits for it (at once when already there).
  std::function<void(std::function<void()> work)> run_on_main;
  // Main thread. Puts a native window (X id) at `level` among the floating windows.
  std::function<void(std::uint32_t window, std::int64_t level)> set_native_window_level;
  // Any thread. Emits an event to every web view; the error text when it could not be sent.
  std::function<std::expected<void, std::string>(const std::string& event, const json::Value& payload)> emit;
};

}  // namespace fw::camera
