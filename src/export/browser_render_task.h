// The render task of a video export, spawned detached by `start_browser_render`: it runs the render
// window engine once, records a failure of the current export in the progress record (a stale one
// is only logged), and announces the end with "browser-render-complete". Runs on a blocking-pool
// thread for the export's whole life (it sleeps through the host).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "export/export_host.h"
#include "export/render_window_engine.h"
#include "export/video_export.h"

namespace fw::exports {

// The outcome of session `session`'s task: a failure of the current session (other than "Render
// superseded") prints "Browser rendering failed: <text>" to standard error and leaves the record
// inactive, "error", with the text; any other failure prints "[render] Ignoring stale browser
// result for superseded session <s>: <text>". Success changes nothing.
void record_render_outcome(std::uint64_t session, const std::expected<void, std::string>& outcome);

// `browser_render_task`: `render_window_engine`, `record_render_outcome`, then the completion event
// with the record as it stands (to `events`, which may be null).
void browser_render_task(const BrowserRenderJob& job, const RenderEngineContext& context, const ExportHost* events);

}  // namespace fw::exports
