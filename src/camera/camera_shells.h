// The camera shell windows: small web windows "camera-preview-<index>" showing the page
// "camera-preview.html" for one camera, and the "camera-toggled" event a shell's toggle becomes.
// They open and close no camera themselves. This desktop has no window glass: applying it is
// reported as failed and the window goes on without it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "camera/camera_host.h"

namespace fw::camera {

inline constexpr const char* kShellLabelPrefix = "camera-preview-";
inline constexpr std::int64_t kShellWindowLevel = 24;

// "camera-preview.html?deviceId=<id>&deviceName=<name>&active=<1|0>", id and name percent-encoded.
std::string camera_preview_page_address(const std::string& device_id, const std::string& device_name, bool active);

// Main thread. Replaces a window of the same index; "Failed to create camera preview window: <cause>".
std::expected<void, std::string> open_camera_preview_window(const CameraHost& host, const std::string& device_id,
                                                            const std::string& device_name, std::uint32_t index,
                                                            std::int32_t x, std::int32_t y, bool active);
// Main thread. Closes "camera-preview-<index>" when open (and says so).
void close_camera_preview(const CameraHost& host, std::uint32_t index);
// Any thread. Closes every window whose label begins with "camera-preview-", silently.
void close_all_camera_preview_windows(const CameraHost& host);
// Any thread. Emits "camera-toggled" {"deviceId"} to every web view.
std::expected<void, std::string> toggle_camera_source(const CameraHost& host, const std::string& device_id);

}  // namespace fw::camera
