#include "export/browser_render_task.h"

#include <chrono>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "export/render_progress.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

using namespace std::chrono_literals;
using Failure = std::unexpected<std::string>;

constexpr std::uint64_t kDefaultRewind = 6;
constexpr auto kStopPoll = 10ms;

}  // namespace

RenderWindowRequest first_window_request(const BrowserRenderJob& job, bool debug) {
  RenderWindowRequest request;
  request.resume_frame = 0;
  request.rewind = kDefaultRewind;
  request.session = job.session;
  request.viewport_width = job.viewport_width;
  request.viewport_height = job.viewport_height;
  request.probe_rows = job.probe_rows_logical;
  request.fps = job.fps;
  request.source_fps = job.source_fps;
  request.source_start = job.source_start_frame;
  request.source_count = job.source_frame_count;
  request.debug = debug;
  return request;
}

std::expected<void, std::string> render_until_stopped(const BrowserRenderJob& job, const RenderWindowContext& context,
                                                      bool debug) {
  RenderWindowHost& host = *context.host;
  auto window = retry_render_window(context, first_window_request(job, debug));
  if (!window) return Failure(window.error());
  update_render_progress([&job](BrowserRenderProgress& p) {
    if (is_current_render_session(job.session)) p.stage = "rendering";
  });
  for (;;) {
    if (render_cancel_requested()) {
      release_render_window(host, *window, true);
      return Failure("Render cancelled");
    }
    if (!is_current_render_session(job.session)) {
      release_render_window(host, *window, true);
      return Failure("Render superseded");
    }
    host.sleep(kStopPoll);
  }
}

void record_render_outcome(std::uint64_t session, const std::expected<void, std::string>& outcome) {
  if (outcome) return;
  const std::string& text = outcome.error();
  if (text != "Render superseded" && is_current_render_session(session)) {
    warn(fmt::format("Browser rendering failed: {}\n", text));
    update_render_progress([session, &text](BrowserRenderProgress& p) {
      if (!is_current_render_session(session)) return;
      p.active = false;
      p.stage = "error";
      p.error = text;
    });
    return;
  }
  say(fmt::format("[render] Ignoring stale browser result for superseded session {}: {}\n", session, text));
}

void browser_render_task(const BrowserRenderJob& job, const RenderWindowContext& context, bool debug) {
  record_render_outcome(job.session, render_until_stopped(job, context, debug));
}

}  // namespace fw::exports
