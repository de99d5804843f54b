/*
 * Keeps the one progress record, turns copies of it into poll answers and takes the signals of the
 * render page. Changes run under the mutex through update_render_progress; a poll copies the
 * record first, then computes and prints with the lock released. Page signals are compared with
 * the session number first, so a late page of an earlier export is dropped.
 */
#include "export/render_progress.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

struct ProgressSlot {
  std::mutex mutex;
  BrowserRenderProgress record;  // guarded by mutex
};

ProgressSlot& slot() {
  static ProgressSlot* shared = new ProgressSlot();  // lives for the whole process
  return *shared;
}

double percentage_of(std::uint32_t current, std::uint32_t total) {
  // A total of 0 would divide by zero; 400 of 300 frames is capped at 100.
  if (total == 0) return 0.0;
  return std::min(static_cast<double>(current) / static_cast<double>(total) * 100.0, 100.0);
}

}  // namespace

BrowserRenderProgress render_progress() {
  std::lock_guard lock(slot().mutex);
  return slot().record;
}

void update_render_progress(const std::function<void(BrowserRenderProgress&)>& change) {
  std::lock_guard lock(slot().mutex);
  change(slot().record);
}

void start_render_progress(std::uint32_t total_frames) {
  // One locked change for all fields, so a poll cannot pair the new stage with the old frame
  // count.
  update_render_progress([&](BrowserRenderProgress& p) {
    p.active = true;
    p.stage = "preparing";
    p.current_frame = 0;
    p.total_frames = total_frames;
    p.started_at = ProgressClock::now();
    p.error.reset();
  });
}

ProgressPoll poll_render_progress(const BrowserRenderProgress& p, ProgressClock::time_point now) {
  ProgressPoll poll;
  if (!(p.active && p.current_frame < p.total_frames)) {
    poll.line = fmt::format("[render-progress] active={} stage={} frame={}/{}\n", p.active ? "true" : "false",
                            p.stage, p.current_frame, p.total_frames);
  }
  double fps = 0.0;
  if (p.started_at && now >= *p.started_at) {
    // An average since the start, not the momentary rate: 150 frames after 10 s give 15. Two equal
    // instants leave it at 0.
    const double elapsed = std::chrono::duration<double>(now - *p.started_at).count();
    if (elapsed > 0.0) fps = static_cast<double>(p.current_frame) / elapsed;
  }
  poll.answer = json::OrderedValue::object();
  poll.answer["active"] = p.active;
  poll.answer["stage"] = p.stage;
  poll.answer["current_frame"] = p.current_frame;
  poll.answer["total_frames"] = p.total_frames;
  poll.answer["percentage"] = percentage_of(p.current_frame, p.total_frames);
  poll.answer["fps"] = fps;
  poll.answer["error"] = p.error ? json::OrderedValue(*p.error) : json::OrderedValue(nullptr);
  return poll;
}

json::OrderedValue get_browser_render_progress() {
  ProgressPoll poll = poll_render_progress(render_progress(), ProgressClock::now());
  if (poll.line) say(*poll.line);
  return std::move(poll.answer);
}

void signal_render_ready(std::uint32_t frame, std::uint64_t session, std::optional<std::uint32_t> worker_id,
                         std::optional<std::string> error) {
  if (!is_current_render_session(session)) return;
  // The ready slot stays as it was, so a wait on it does not take the failed frame for a painted
  // one.
  if (error) {
    update_render_progress([&](BrowserRenderProgress& p) { p.error = std::move(*error); });
    return;
  }
  // Worker 0 (or none) is the single window; parallel windows report into their own slots.
  exchange_render_ready_frame(static_cast<std::int32_t>(frame), worker_id.value_or(0));
}

void signal_render_audio_complete(std::uint64_t session) {
  if (is_current_render_session(session)) set_render_audio_complete(true);
}

}  // namespace fw::exports
