/*
 * Runs one render job to its end, files its result, then sends the completion event. The result is
 * recorded first so that the event carries the error stage when the current render has failed.
 */
#include "export/browser_render_task.h"

#include <fmt/format.h>

#include "common/console_lines.h"
#include "export/render_complete.h"
#include "export/render_progress.h"
#include "export/render_session.h"

namespace fw::exports {

void record_render_outcome(std::uint64_t session, const std::expected<void, std::string>& outcome) {
  if (outcome) return;
  const std::string& text = outcome.error();
  if (text != "Render superseded" && is_current_render_session(session)) {
    warn(fmt::format("Browser rendering failed: {}\n", text));
    update_render_progress([session, &text](BrowserRenderProgress& p) {
      // Asked again because a newer session can begin after the first check; without this, an old
      // failure would mark the new render as failed.
      if (!is_current_render_session(session)) return;
      p.active = false;
      p.stage = "error";
      p.error = text;
    });
    return;
  }
  say(fmt::format("[render] Ignoring stale browser result for superseded session {}: {}\n", session, text));
}

void browser_render_task(const BrowserRenderJob& job, const RenderEngineContext& context, const ExportHost* events) {
  record_render_outcome(job.session, render_window_engine(job, context));
  if (events) emit_browser_render_complete(*events, job.session, render_progress());
}

}  // namespace fw::exports
