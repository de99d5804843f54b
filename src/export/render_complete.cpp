/*
 * Builds the completion event from a progress snapshot and hands it to the host, doing nothing if
 * the host has no emitter.
 */
#include "export/render_complete.h"

namespace fw::exports {

json::OrderedValue browser_render_complete_payload(std::uint64_t session, const BrowserRenderProgress& progress) {
  json::OrderedValue payload = json::OrderedValue::object();
  payload["sessionId"] = session;
  payload["stage"] = progress.stage;
  payload["currentFrame"] = progress.current_frame;
  payload["totalFrames"] = progress.total_frames;
  // The key is present even without an error, as null, so listeners can read it in either case.
  payload["error"] = progress.error ? json::OrderedValue(*progress.error) : json::OrderedValue(nullptr);
  return payload;
}

void emit_browser_render_complete(const ExportHost& host, std::uint64_t session,
                                  const BrowserRenderProgress& progress) {
  if (host.emit_to_all) host.emit_to_all("browser-render-complete", browser_render_complete_payload(session, progress));
}

}  // namespace fw::exports
