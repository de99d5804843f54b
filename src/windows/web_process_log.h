// The native log's line for the end of a window's web content process.
#pragma once

#include <string>

#include "webview/app.h"

namespace fw {

// "Web content process terminated (reason=crashed|exceeded-memory-limit|terminated-by-api)".
std::string web_process_end_log_message(webview::WebProcessEnd end);

// Logs every end of a view's web content process as one native line, level "error", with the
// window's label. Call before the application runs.
void log_web_process_ends(webview::App& app);

}  // namespace fw
