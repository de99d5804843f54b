// The completion event of an export, "browser-render-complete", to every window.
#pragma once

#include <cstdint>

#include "common/json.h"
#include "export/export_host.h"
#include "export/render_progress.h"

namespace fw::exports {

// {"sessionId", "stage", "currentFrame", "totalFrames", "error" (text or null)} in that order.
json::OrderedValue browser_render_complete_payload(std::uint64_t session, const BrowserRenderProgress& progress);

// Emits the payload once to every window; a failed emission is ignored. Any thread.
void emit_browser_render_complete(const ExportHost& host, std::uint64_t session,
                                  const BrowserRenderProgress& progress);

}  // namespace fw::exports
