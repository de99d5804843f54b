// The progress record of the running export (`BrowserRenderProgress`), polled by the interface, and
// the page signals that report a painted frame, a page error or the end of the page's audio.
// The record is process-wide behind its own mutex, held only for a copy or one update; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"

namespace fw::exports {

using ProgressClock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

struct BrowserRenderProgress {
  bool active = false;
  std::string stage = "idle";  // "idle", "preparing", "rendering", "waiting-for-unlock", "encoding",
                               // "complete", "error"
  std::uint32_t current_frame = 0;  // output frames completed
  std::uint32_t total_frames = 0;
  std::optional<ProgressClock::time_point> started_at;  // the frame rate counts from here
  std::optional<std::string> error;                     // the last failure text
};

// A copy of the record.
BrowserRenderProgress render_progress();
// Runs `change` on the record under its lock; `change` must not call back into this module.
void update_render_progress(const std::function<void(BrowserRenderProgress&)>& change);
// The start of an export: active, "preparing", frame 0 of `total_frames`, started now, no error.
void start_render_progress(std::uint32_t total_frames);

// One poll of the record as `get_browser_render_progress` answers it: the object with the keys
// "active", "stage", "current_frame", "total_frames", "percentage", "fps", "error" in that order, and
// the "[render-progress] …" line (with its line break) unless the export is active and short of its
// last frame. `now` is the monotonic time of the poll.
struct ProgressPoll {
  json::OrderedValue answer;
  std::optional<std::string> line;
};
ProgressPoll poll_render_progress(const BrowserRenderProgress& progress, ProgressClock::time_point now);

// `get_browser_render_progress`: polls the record now and prints the line to standard output.
json::OrderedValue get_browser_render_progress();

// `signal_render_ready`: a stale `session` changes nothing; an error replaces only the record's error
// text; otherwise a report of worker 0 (or none) stores `frame` into the ready slot and a report of
// any other worker changes nothing.
void signal_render_ready(std::uint32_t frame, std::uint64_t session, std::optional<std::uint32_t> worker_id,
                         std::optional<std::string> error);
// `signal_render_audio_complete`: sets the audio-complete flag for the current session only.
void signal_render_audio_complete(std::uint64_t session);

}  // namespace fw::exports
