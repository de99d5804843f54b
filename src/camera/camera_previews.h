// Floating native previews of cameras and cameras added to or removed from the running screen
// recording. A camera is open at most once: a recorded camera is found among the running take's
// live captures first, then in `camera_preview_sessions`. The take's lock and the preview map's lock
// are never held together, and no handle is destroyed while either is held.
//
// Main thread (the commands are synchronous). Geometry from the page: size and the top-left (x, y)
// in desktop points; the native layer is given AppKit's bottom-left y.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "camera/camera_host.h"

namespace fw::camera {

// H − (y + size), where H is the main display's height in points truncated to 32 bits (saturating;
// NaN counts as 0); the result saturates at the 32-bit range.
std::int32_t appkit_y(std::int32_t y, std::int32_t size, double main_display_height);
// The main display's height in points, 0 without a display.
double main_display_height();

// Each answers nothing on success or the command's error text.
std::expected<void, std::string> show_camera_preview_core(const CameraHost& host, const std::string& device_id,
                                                          std::int32_t size, std::int32_t x, std::int32_t y);
void update_camera_preview_layout_core(const CameraHost& host, const std::string& device_id, std::int32_t size,
                                       std::int32_t x, std::int32_t y);
void hide_camera_preview(const std::string& device_id);
std::expected<void, std::string> set_recording_camera_enabled(const CameraHost& host, const std::string& device_id,
                                                              bool enabled);

// Any thread. Empties `camera_preview_sessions`, then hides, stops and destroys every handle it held
// with the map's lock released (destroying waits for the main thread, where camera commands wait
// for that lock). Cameras of the running take are not touched.
void clear_camera_preview_sessions();

// The native previews sit at level 25, one above the camera shell windows.
inline constexpr std::int64_t kNativePreviewLevel = 25;

}  // namespace fw::camera
