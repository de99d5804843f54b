// The video export's render window "render-window": building it (again) with its page at a frame,
// the pause while the screen is locked, the replay of the frames before a resume point, and the two
// waits every render step uses (the window really gone, a frame reported ready). Each call runs on
// the render task's blocking-pool thread and sleeps through the host; never the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "export/render_window_host.h"

namespace fw::exports {

inline constexpr std::uint32_t kProbeRowsLogical = 18;  // the readiness band above the viewport, points
inline constexpr const char* kRenderWindowTitle = "Render Window";

// What the render window operations read of their surroundings; the render task fills it from the
// process, tests with fakes.
struct RenderWindowContext {
  RenderWindowHost* host = nullptr;  // outlives the call
  // `framewell_render_session_locked` now, its answer stored in the screen-lock cache.
  std::function<bool()> session_locked_now;
  // `screen_locked_cached`.
  std::function<bool()> screen_locked;
  // `close_crash_report_windows`; may be empty.
  std::function<void()> close_crash_report_windows;
};

// Which window `retry_render_window` builds and where it resumes.
struct RenderWindowRequest {
  std::uint64_t resume_frame = 0;  // R, an output frame; 0 for the first window
  std::uint64_t rewind = 6;        // at least 1
  std::uint64_t session = 0;
  std::uint32_t viewport_width = 0, viewport_height = 0;  // VW, VH, points
  std::uint32_t probe_rows = kProbeRowsLogical;           // PL, points
  std::uint32_t fps = 0, source_fps = 0;                  // output and source frames per second
  std::uint64_t source_start = 0, source_count = 0;       // S and C, source frames
  bool debug = false;  // FRAMEWELL_RENDER_DEBUG: shown, on top and focused; otherwise headless
  // 0: the single window "render-window"; 1 … kMaxRenderWorkers: parallel window "render-window-<n>",
  // whose page reports with workerId n into its own ready slot.
  std::uint32_t worker = 0;
};

// "render-window", or "render-window-<worker>" for a parallel window.
std::string render_window_label(std::uint32_t worker);

// A window built by `retry_render_window`: its label and the X window it had then, so that a
// stopped export never closes a newer export's window of the same label.
struct RenderWindow {
  std::string label = kRenderWindowLabel;
  FwWindowRef native = 0;
  std::uint32_t worker = 0;  // its ready slot
};

// The waits that every export's render window shares. `poll_render_wait` runs `step` at once and
// then every `poll` (at least 1 ms) until it answers an outcome, for as long as fewer than `timeout`
// have passed on the host's clock; none when the time ran out.
using RenderWaitStep = std::function<std::optional<std::expected<void, std::string>>()>;
std::optional<std::expected<void, std::string>> poll_render_wait(RenderWindowHost& host,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::chrono::milliseconds poll,
                                                                 const RenderWaitStep& step);
// Looks for window `label` up to `checks` times, `interval` apart (the first at once): true once it is gone.
bool wait_until_window_gone(RenderWindowHost& host, const std::string& label, int checks,
                            std::chrono::milliseconds interval);

// Blanks the page (when `blank`) and destroys `window` while its label still names it; errors ignored.
void release_render_window(RenderWindowHost& host, const RenderWindow& window, bool blank);

// The script that asks the render page to show source frame `frame` (`window.__FRAMEWELL_SET_FRAME`).
std::string set_frame_script(std::uint64_t frame);

// The source frame of output frame `k`: S + k × sfps ÷ fps (rounded half away from zero, saturating),
// at most C − 1 (0 when C is 0); a rate of 0 counts as 1.
std::uint64_t render_source_frame(std::uint64_t k, std::uint32_t fps, std::uint32_t source_fps,
                                  std::uint64_t source_start, std::uint64_t source_count);

// The warm start W0: R − rewind, or 0 when the rewind is larger than R.
std::uint64_t warm_start_frame(std::uint64_t resume_frame, std::uint64_t rewind);

// The page query, keys in this order: "render=true&frame=<source frame of W0>&width=VW&height=VH
// &fps=<sfps>&durationInFrames=C&settle=<fast|balanced>&renderSession=<s>&readyProbe=top-row
// &readyProbeHeight=PL&readyProbePreFrames=0&readyProbePostFrames=0".
std::string render_window_query(const RenderWindowRequest& request);

// `close_render_window`: success at once when no "render-window" is open; otherwise prints
// "🧹 Closing render-window before <reason>", blanks the page and closes its web view (60 ms apart),
// destroys the window ("Could not close render-window before <reason>: <cause>"), then checks up to
// 80 times, 25 ms apart, the first at once: "render-window was still registered after close while
// preparing <reason>".
std::expected<void, std::string> close_render_window(const RenderWindowContext& context, std::string_view reason,
                                                     const std::string& label = kRenderWindowLabel);

// `close_render_window` for the export of `session`, only while it still owns "render-window": one
// task at a time, as windows are built, it answers "Render cancelled" or "Render superseded" instead
// of closing a newer export's window of the same label.
std::expected<void, std::string> close_own_render_window(const RenderWindowContext& context, std::uint64_t session,
                                                         std::string_view reason,
                                                         const std::string& label = kRenderWindowLabel);

// `wait_for_render_window`: polls every `poll` (at least 1 ms) until the ready slot holds
// `expected_frame`. A cancel or a newer session retires and destroys `window` and answers "Render
// cancelled"; a locked screen answers "Render paused: screen is locked"; after `timeout` it prints
// the time-out lines (the page address first when `log_url`) and answers "Timeout waiting for <label>".
std::expected<void, std::string> wait_for_render_window(const RenderWindowContext& context, const RenderWindow& window,
                                                        std::string_view label, std::uint64_t session,
                                                        std::uint32_t expected_frame,
                                                        std::chrono::milliseconds timeout,
                                                        std::chrono::milliseconds poll, bool log_url);

// `retry_render_window`: "Render cancelled" / "Render superseded" first; waits (250 ms polls, stage
// "waiting-for-unlock") while the screen is locked; closes a leftover window; builds, presents and
// (headless) places the new one at the source frame of W0; waits for its first paint (30 s); replays
// W0 + 1 … R − 1 (12 s each). A lock during the waits closes the window and starts over. Any other
// failure after the window exists destroys it first.
std::expected<RenderWindow, std::string> retry_render_window(const RenderWindowContext& context,
                                                             const RenderWindowRequest& request);

}  // namespace fw::exports
