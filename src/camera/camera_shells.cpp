/*
 * Turns camera shell requests into calls on the CameraHost callbacks, and keeps no record of which
 * windows are open. The index alone gives the window label, so opening and closing meet through
 * that label and the host's own window list. Opening goes close, create, report; a toggle only
 * becomes an event.
 */
#include "camera/camera_shells.h"

#include <fmt/format.h>

#include "common/console_lines.h"
#include "common/percent_coding.h"

namespace fw::camera {
namespace {

constexpr const char* kNoGlass = "the window glass effect is not available on this desktop";

std::string shell_label(std::uint32_t index) { return fmt::format("{}{}", kShellLabelPrefix, index); }

}  // namespace

std::string camera_preview_page_address(const std::string& device_id, const std::string& device_name, bool active) {
  return fmt::format("camera-preview.html?deviceId={}&deviceName={}&active={}", percent_encode_component(device_id),
                     percent_encode_component(device_name), active ? "1" : "0");
}

std::expected<void, std::string> open_camera_preview_window(const CameraHost& host, const std::string& device_id,
                                                            const std::string& device_name, std::uint32_t index,
                                                            std::int32_t x, std::int32_t y, bool active) {
  const std::string label = shell_label(index);
  // Closing comes first so that the label is free for the new window. The answer is ignored, as
  // there may be none to close; if creation then fails, the old window is gone all the same.
  host.close_window(label);
  ShellWindowSpec spec;
  spec.label = label;
  spec.url = camera_preview_page_address(device_id, device_name, active);
  spec.title = "Camera Preview";
  spec.width = 200;
  spec.height = active ? 238 : 38;
  spec.x = x;
  spec.y = y;
  if (auto opened = host.open_window(spec); !opened)
    return std::unexpected("Failed to create camera preview window: " + opened.error());
  // Reached only once the window exists: the warning goes out on each successful open and doesn't
  // change the result.
  warn(fmt::format("⚠️ Failed to apply liquid glass to camera preview: {}\n", kNoGlass));
  say(fmt::format("📷 Camera shell window opened: {} ({}) active={} at ({}, {})\n", device_name, label, active, x, y));
  return {};
}

void close_camera_preview(const CameraHost& host, std::uint32_t index) {
  const std::string label = shell_label(index);
  if (host.close_window(label)) say(fmt::format("📷 Camera preview window closed: {}\n", label));
}

void close_all_camera_preview_windows(const CameraHost& host) {
  // `host` is captured by reference, so it must stay alive until the work has run.
  host.run_on_main([&host] {
    for (const std::string& label : host.window_labels()) {
      // Matches at position 0 only, so a label with the prefix further in is left alone.
      if (label.rfind(kShellLabelPrefix, 0) == 0) host.close_window(label);
    }
  });
}

std::expected<void, std::string> toggle_camera_source(const CameraHost& host, const std::string& device_id) {
  json::Value payload = json::Value::object();
  payload["deviceId"] = device_id;
  if (auto sent = host.emit("camera-toggled", payload); !sent)
    return std::unexpected("Failed to emit camera-toggled event: " + sent.error());
  return {};
}

}  // namespace fw::camera
