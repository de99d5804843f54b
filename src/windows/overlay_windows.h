// The selection overlays' window host: overlay windows as web-view windows of the shell on X11, the
// level of "main", the system pointer, click-through, events, and the pointer-tracking task on the
// blocking pool.
#pragma once

#include "overlay/selection_overlays.h"
#include "webview/app.h"

namespace fw {

// `app` must outlive every use of the host (it lives for the process).
overlay::OverlayHost overlay_window_host(webview::App& app);

}  // namespace fw
