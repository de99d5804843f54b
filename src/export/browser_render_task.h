// The render task of a video export, spawned detached by `start_browser_render`: it builds the
// export's render window at the first source frame and keeps it until a cancel or a newer export
// stops it, then closes it; its outcome goes to the progress record unless the session is stale.
// Runs on a blocking-pool thread for the export's whole life (it sleeps through the host).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "export/render_window.h"
#include "export/video_export.h"

namespace fw::exports {

// The window request of a job's first window (resume frame 0).
RenderWindowRequest first_window_request(const BrowserRenderJob& job, bool debug);

// The task's body: "Render cancelled" or "Render superseded" once stopped, or the window's failure.
std::expected<void, std::string> render_until_stopped(const BrowserRenderJob& job, const RenderWindowContext& context,
                                                      bool debug);

// The outcome of session `session`'s task: a failure of the current session (other than "Render
// superseded") prints "Browser rendering failed: <text>" to standard error and leaves the record
// inactive, "error", with the text; any other failure prints "[render] Ignoring stale browser
// result for superseded session <s>: <text>". Success changes nothing.
void record_render_outcome(std::uint64_t session, const std::expected<void, std::string>& outcome);

// `browser_render_task`: `render_until_stopped`, then `record_render_outcome`.
void browser_render_task(const BrowserRenderJob& job, const RenderWindowContext& context, bool debug);

}  // namespace fw::exports
