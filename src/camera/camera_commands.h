// The camera commands of the interface: configuration and floating previews of cameras, cameras in
// the running recording, and the camera shell windows. Registered at start-up with the window host;
// the take's stop then closes the shell windows through the same host.
#pragma once

#include "camera/camera_host.h"
#include "shell/router.h"

namespace fw::camera {

// set_camera_capture_config, show_camera_preview, update_camera_preview_layout, hide_camera_preview,
// set_recording_camera_enabled, open_camera_preview, close_camera_preview and toggle_camera_source.
void register_commands(shell::Router& router, CameraHost host);

}  // namespace fw::camera
