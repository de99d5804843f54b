/*
 * Builds the window an export renders in and brings its page to the frame where output resumes.
 * retry_render_window leads: it waits out a locked screen, closes the old window, creates and
 * presents a new one, waits for the first paint and replays frames up to the resume point. The
 * waits poll the ready slot that page signals fill, so the slot is cleared before a page load or
 * frame script. A cancel, a newer session or a recorded failure ends the attempt; a screen lock
 * during warm-up starts it over.
 */
#include "export/render_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "export/render_failure.h"
#include "export/render_page.h"
#include "export/render_progress.h"
#include "export/render_session.h"
#include "export/retire_render_window.h"

namespace fw::exports {
namespace {

using namespace std::chrono_literals;
using Failure = std::unexpected<std::string>;

// 80 checks with 79 sleeps of 25 ms between them give a closing window just under 2 s.
constexpr int kClosedChecks = 80;
constexpr auto kClosedCheck = 25ms;
constexpr auto kUnlockPoll = 250ms;
constexpr auto kLoadTimeout = 30000ms;
constexpr auto kLoadPoll = 10ms;
// Counts for one replayed frame, not for the whole replay.
constexpr auto kWarmTimeout = 12000ms;
constexpr auto kWarmPoll = 1ms;
// Also a marker: retry_render_window compares a wait's error with this text to tell a pause, which
// starts over, from a failure, which ends the attempt.
constexpr const char* kPausedText = "Render paused: screen is locked";

// Sets the stage unless a newer export owns the record.
void set_stage_for(std::uint64_t session, const char* stage) {
  // The session is compared inside the change, right before the write; it is an atomic load, so no
  // second lock is taken under the record's.
  update_render_progress([session, stage](BrowserRenderProgress& p) {
    if (is_current_render_session(session)) p.stage = stage;
  });
}

std::mutex& window_build_lock() {
  static auto* shared = new std::mutex();  // lives for the whole process
  return *shared;
}

}  // namespace

// Acts only while the label still names the same native window. A newer export reuses the label,
// and its window must survive the clean-up of an older one; a second release of a window already
// gone returns at once.
void release_render_window(RenderWindowHost& host, const RenderWindow& window, bool blank) {
  auto current = host.native_window(window.label);
  if (!current || *current != window.native) return;
  if (blank) retire_render_window(host, window.label, std::chrono::milliseconds(60), window.native);
  (void)host.destroy_window(window.label, window.native);
}

// Doubled braces are literal ones to fmt. A page without the function only logs to its console, so
// the caller has to notice through its wait for the frame.
std::string set_frame_script(std::uint64_t frame) {
  return fmt::format(
      "if (window.__FRAMEWELL_SET_FRAME) {{ window.__FRAMEWELL_SET_FRAME({}); }} else {{ console.error('Missing "
      "__FRAMEWELL_SET_FRAME'); }}",
      frame);
}

// The outer optional is empty on time-out; otherwise it carries the step's own success or error.
std::optional<std::expected<void, std::string>> poll_render_wait(RenderWindowHost& host,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::chrono::milliseconds poll,
                                                                 const RenderWaitStep& step) {
  // A poll of 0 would spin without sleeping.
  const auto interval = std::max(poll, std::chrono::milliseconds(1));
  const auto start = host.now();
  for (;;) {
    // The step runs before the clock is checked, so a time-out of 0 still polls once and an
    // outcome that arrives during the last sleep counts.
    if (auto outcome = step()) return outcome;
    if (host.now() - start >= timeout) return std::nullopt;
    host.sleep(interval);
  }
}

bool wait_until_window_gone(RenderWindowHost& host, const std::string& label, int checks,
                            std::chrono::milliseconds interval) {
  for (int check = 1; check <= checks; ++check) {
    if (!host.window_exists(label)) return true;
    // No sleep after the last check, as nothing would look at the result.
    if (check < checks) host.sleep(interval);
  }
  return false;
}

// Maps output frame k to a source frame by the ratio of the rates. At 30 fps from a 60 fps source
// starting at 100, k = 15 gives 100 + 30 = 130; with only 120 source frames that is held at 119. A
// rate of 0 counts as 1.
std::uint64_t render_source_frame(std::uint64_t k, std::uint32_t fps, std::uint32_t source_fps,
                                  std::uint64_t source_start, std::uint64_t source_count) {
  const double x = std::round(static_cast<double>(k) * std::max<std::uint32_t>(source_fps, 1) /
                              std::max<std::uint32_t>(fps, 1));
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t offset = 0;
  // This is 2^64. Converting a double this large to a 64-bit integer is undefined, so the offset
  // saturates before the cast.
  if (x >= 18446744073709551616.0) {
    offset = kMax;
  } else if (x > 0) {
    offset = static_cast<std::uint64_t>(x);
  }
  // Tested by subtraction, because source_start + offset could wrap to a small frame number.
  const std::uint64_t frame = offset > kMax - source_start ? kMax : source_start + offset;
  return std::min(frame, source_count == 0 ? 0 : source_count - 1);
}

// Resuming at 100 with a rewind of 30 starts at 70; resuming at 10 starts at 0 instead of
// wrapping.
std::uint64_t warm_start_frame(std::uint64_t resume_frame, std::uint64_t rewind) {
  return rewind > resume_frame ? 0 : resume_frame - rewind;
}

// Worker 0 keeps the bare label; worker 2 gets it with "-2" appended.
std::string render_window_label(std::uint32_t worker) {
  return worker == 0 ? std::string(kRenderWindowLabel) : fmt::format("{}-{}", kRenderWindowLabel, worker);
}

// The page runs on the source's timeline: its rate, length and first frame are source values, and
// the output rate only helps to choose that frame. The frame must equal the one
// retry_render_window waits for first, or that wait times out. Worker 0 sends no workerId, which
// the ready signal reads as 0.
std::string render_window_query(const RenderWindowRequest& r) {
  const std::uint64_t frame =
      render_source_frame(warm_start_frame(r.resume_frame, r.rewind), r.fps, r.source_fps, r.source_start, r.source_count);
  return fmt::format(
      "render=true&frame={}&width={}&height={}&fps={}&durationInFrames={}&settle={}&renderSession={}"
      "&readyProbe=top-row&readyProbeHeight={}&readyProbePreFrames={}&readyProbePostFrames={}",
      frame, r.viewport_width, r.viewport_height, r.source_fps, r.source_count, r.debug ? "balanced" : "fast",
      r.session, r.probe_rows, 0, 0) + (r.worker == 0 ? std::string() : fmt::format("&workerId={}", r.worker));
}

std::expected<void, std::string> close_render_window(const RenderWindowContext& context, std::string_view reason,
                                                     const std::string& label) {
  RenderWindowHost& host = *context.host;
  if (!host.window_exists(label)) return {};
  say(fmt::format("🧹 Closing {} before {}\n", label, reason));
  retire_render_window(host, label);
  if (auto destroyed = host.destroy_window(label); !destroyed) {
    return Failure(fmt::format("Could not close {} before {}: {}", label, reason, destroyed.error()));
  }
  // A successful destroy does not yet mean that the label is free, and the next window needs it,
  // so the registration is polled until it disappears.
  if (wait_until_window_gone(host, label, kClosedChecks, kClosedCheck)) return {};
  return Failure(fmt::format("{} was still registered after close while preparing {}", label, reason));
}

std::expected<void, std::string> close_own_render_window(const RenderWindowContext& context, std::uint64_t session,
                                                         std::string_view reason, const std::string& label) {
  // Locked before the checks: an export superseded while it waited here must not close the newer
  // export's window under the same label.
  std::lock_guard build(window_build_lock());
  if (render_cancel_requested()) return Failure("Render cancelled");
  if (!is_current_render_session(session)) return Failure("Render superseded");
  return close_render_window(context, reason, label);
}

// Waits until the window's ready slot holds `expected_frame`. A cancel, a newer session or a
// render failure releases the window here; after a screen lock or a time-out it still exists and
// the caller has to close it.
std::expected<void, std::string> wait_for_render_window(const RenderWindowContext& context, const RenderWindow& window,
                                                        std::string_view label, std::uint64_t session,
                                                        std::uint32_t expected_frame,
                                                        std::chrono::milliseconds timeout,
                                                        std::chrono::milliseconds poll, bool log_url) {
  RenderWindowHost& host = *context.host;
  auto outcome = poll_render_wait(host, timeout, poll, [&]() -> std::optional<std::expected<void, std::string>> {
    if (render_cancel_requested() || !is_current_render_session(session)) {
      release_render_window(host, window, true);
      return Failure("Render cancelled");
    }
    if (auto failed = render_failure(session)) {
      release_render_window(host, window, true);
      return Failure(*failed);
    }
    // Checked ahead of the ready slot, so a frame reported while the screen is locked is not
    // accepted.
    if (context.screen_locked()) return Failure(kPausedText);
    // Compared unsigned because the slot stores a frame number by its bits; the empty slot's -1
    // reads as 4294967295.
    if (static_cast<std::uint32_t>(render_ready_frame(window.worker)) == expected_frame) {
      return std::expected<void, std::string>();
    }
    return std::nullopt;
  });
  if (outcome) return *outcome;
  if (log_url) {
    if (auto url = host.page_url(window.label)) say(fmt::format("⏱️ [render-window] timeout at {} while on {}\n", label, *url));
  }
  // Prints 4294967295 as the last ready frame when nothing was reported since the slot was
  // cleared.
  say(fmt::format("❌ Timeout waiting for {} (source {}). Last ready frame was {}.\n", label, expected_frame,
                  static_cast<std::uint32_t>(render_ready_frame(window.worker))));
  return Failure(fmt::format("Timeout waiting for {}", label));
}

// On success the caller owns the window. Resuming at 100 with a rewind of 30 loads the page at 70
// and replays 71 to 99, so the caller still has to set frame 100; with a rewind of 0 the page
// loads at 100 itself.
std::expected<RenderWindow, std::string> retry_render_window(const RenderWindowContext& context,
                                                             const RenderWindowRequest& request) {
  RenderWindowHost& host = *context.host;
  const std::uint64_t session = request.session;
  auto source_of = [&request](std::uint64_t k) {
    return render_source_frame(k, request.fps, request.source_fps, request.source_start, request.source_count);
  };
  bool paused = false;
  for (;;) {
    // 1–5: stopped, superseded, failed or locked.
    if (render_cancel_requested()) return Failure("Render cancelled");
    if (!is_current_render_session(session)) return Failure("Render superseded");
    if (auto failed = render_failure(session)) return Failure(*failed);
    // While locked, the loop goes back to the top after each sleep, so a cancel or newer export is
    // noticed within about one poll. `paused` keeps the message to one line per lock.
    if (context.session_locked_now()) {
      if (!paused) say("[render] Screen locked; pausing capture until unlock\n");
      paused = true;
      set_stage_for(session, "waiting-for-unlock");
      host.sleep(kUnlockPoll);
      continue;
    }
    if (paused) {
      say("[render] Screen unlocked; resuming at the same output frame\n");
      set_stage_for(session, "rendering");
      paused = false;
    }

    // 6–9: the page at W0.
    const std::uint64_t warm_start = warm_start_frame(request.resume_frame, request.rewind);
    const auto warm_source = static_cast<std::uint32_t>(source_of(warm_start));
    const std::string label = render_window_label(request.worker);
    // Cleared before the new page loads; a leftover report of the same source frame would pass for
    // its first paint.
    exchange_render_ready_frame(kNoReadyFrame, request.worker);
    // Among parallel windows only worker 1 does this, so it is not repeated by each of them.
    if (context.close_crash_report_windows && request.worker <= 1) context.close_crash_report_windows();
    // One task at a time closes and builds "render-window", so an export that a newer one has just
    // superseded cannot build its window over the newer one's.
    std::unique_lock build(window_build_lock());
    // Asked again because a cancel or a newer start may have come while this thread waited for the
    // lock.
    if (render_cancel_requested()) return Failure("Render cancelled");
    if (!is_current_render_session(session)) return Failure("Render superseded");
    if (auto closed = close_render_window(context, "native-quality render-window create", label); !closed) {
      return Failure(closed.error());
    }
    RenderWindowSpec spec;
    spec.label = label;
    spec.title = kRenderWindowTitle;
    spec.url = render_page_address(render_window_query(request));
    spec.width = request.viewport_width;
    // The probe rows are added to the window only; the page gets the plain viewport height and the
    // row count separately.
    spec.height = request.viewport_height + request.probe_rows;
    spec.debug = request.debug;
    spec.log_page_loads = true;
    say(fmt::format("🌐 Window URL: {}\n", spec.url));

    // 10–14: the window, presented.
    if (auto created = host.create_window(spec); !created) {
      return Failure("Failed to create render window: " + created.error());
    }
    // Released once the window exists, so the long waits below do not keep other tasks from
    // closing or building theirs.
    build.unlock();
    auto native = host.native_window(label);
    if (!native) {
      (void)host.destroy_window(label);
      return Failure("Failed to get NSWindow: " + native.error());
    }
    // The native handle is kept with the label so that a later release can recognise a successor
    // under the same label.
    const RenderWindow window{label, *native, request.worker};
    if (auto presented = host.prepare_window(label, request.debug); !presented) {
      release_render_window(host, window, false);
      return Failure("Failed to present render window: " + presented.error());
    }
    if (!request.debug) host.ignore_mouse_and_place(label);
    if (request.debug) {
      if (auto url = host.page_url(label)) {
        say(fmt::format("🔗 [render-window] current URL after create: {}\n", *url));
      }
    }

    // 15–18: the first paint, then the replay up to R.
    say(fmt::format("⏳ Waiting for render window at source frame {}...\n", warm_source));
    // Gathers load and replay into one result, so that the code below decides in one place between
    // handing over, giving up and starting over.
    auto warmed = [&]() -> std::expected<void, std::string> {
      if (auto loaded = wait_for_render_window(context, window, "initial render-window load", session, warm_source,
                                               kLoadTimeout, kLoadPoll, request.debug);
          !loaded) {
        return loaded;
      }
      say("✅ Window loaded and ready\n");
      // Without a rewind, or when resuming at frame 0, the page already stands at the resume
      // frame.
      if (warm_start >= request.resume_frame) return {};
      say(fmt::format("↩️ Warming retry window from output frame {} to {} before resuming\n", warm_start,
                      request.resume_frame));
      for (std::uint64_t k = warm_start + 1; k < request.resume_frame; ++k) {
        const auto source = static_cast<std::uint32_t>(source_of(k));
        // Needed for each frame, as neighbours can share a source frame: at 60 fps from a 30 fps
        // source, output frames 1 and 2 both map to 1, and the old report would end the wait
        // before the page answers.
        exchange_render_ready_frame(kNoReadyFrame, request.worker);
        if (auto evaluated = host.evaluate(label, set_frame_script(source)); !evaluated) {
          return Failure(fmt::format("Failed to warm retry frame {}: {}", k, evaluated.error()));
        }
        if (auto ready = wait_for_render_window(context, window, fmt::format("warm retry frame {}", k), session, source,
                                                kWarmTimeout, kWarmPoll, request.debug);
            !ready) {
          return ready;
        }
      }
      return {};
    }();
    if (warmed) return window;
    // After a cancel or render failure the wait has already released the window; this call covers
    // time-outs and failed scripts.
    if (warmed.error() != kPausedText) {
      release_render_window(host, window, false);
      return Failure(warmed.error());
    }
    // Nothing of the warm-up is kept: after the unlock the loop builds a new window and replays
    // from warm_start again.
    if (auto closed = close_render_window(context, "screen lock during warm-up", label); !closed) {
      return Failure(closed.error());
    }
  }
}

}  // namespace fw::exports
