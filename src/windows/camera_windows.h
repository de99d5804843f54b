// The camera commands' window host: camera shell windows as web-view windows of the shell, the
// z-order of floating windows, events to every page.
#pragma once

#include "camera/camera_host.h"
#include "webview/app.h"

namespace fw {

// `app` must outlive every use of the host (it lives for the process).
camera::CameraHost camera_window_host(webview::App& app);

}  // namespace fw
