// The export commands' view of the web-view shell: window labels, blanking and destroying render
// windows, closing crash-report windows, and events with ordered payloads.
#pragma once

#include "export/export_host.h"
#include "webview/app.h"

namespace fw {

// Each member reaches the main thread itself (at once when called there); `app` outlives the host.
exports::ExportHost make_export_host(webview::App& app);

}  // namespace fw
