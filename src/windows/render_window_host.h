// The render windows of the exports over the web-view shell: GTK windows with a WebKitGTK view,
// prepared and placed on X11, their pictures through the native layer. Every call comes from an
// export's thread and is carried to the main thread, waiting at most 2 s there.
#pragma once

#include <memory>

#include "export/render_window_host.h"
#include "webview/app.h"

namespace fw {

// `app` outlives the host.
std::shared_ptr<exports::RenderWindowHost> make_render_window_host(webview::App& app);

}  // namespace fw
