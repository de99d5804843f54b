/*
 * Plays one authored pointer path into the active recording and answers with a JSON summary, or
 * only plans such a path for a given capture size. Both ways check the timings, resolve the
 * points, shape the path and schedule its samples in the same order. Playback then keeps its state
 * in a PathRun that goes through write_samples, end_step, release, pause and answer, skipping what
 * the arguments don't ask for. A step that has to wait gives a timer a callback that owns the run,
 * and returns. Each step that writes first checks that the slot still holds the same take.
 */
#include "pointer_choreography/pointer_path_playback.h"

#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "pointer_choreography/pointer_path_shape.h"
#include "pointer_choreography/pointer_points.h"

namespace fw::pointer_choreography {
namespace {

// Inclusive: 2000 passes and 2001 is refused.
constexpr std::uint64_t kMaxTimingMs = 2000;
constexpr std::size_t kMinPathPoints = 2, kMaxPathPoints = 64;

// The path texts serve every step up to and including the mouseDown; the click texts serve only
// the release that follows the hold.
constexpr const char* kPathStopped = "Recording stopped before the pointer path completed";
constexpr const char* kPathChanged = "The active recording changed before the pointer path completed";
constexpr const char* kClickStopped = "Recording stopped before the pointer click completed";
constexpr const char* kClickChanged = "The active recording changed before the pointer click completed";

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return add_ms(a, b); }
MonotonicInstant after_ms(MonotonicInstant at, std::uint64_t ms) { return instant_after_ms(at, ms); }

// Answers the text of the first broken limit, or nothing. The point count comes first, so a
// request that breaks both rules hears about its points. Settle and hold times are checked even
// when no click is asked for; the path's own duration is not checked here.
std::optional<std::string> check_timing(const agent_bridge::AgentRecordingPointerPathArgs& a) {
  if (a.points.size() < kMinPathPoints || a.points.size() > kMaxPathPoints)
    return fmt::format("pointer path must contain {}..={} points", kMinPathPoints, kMaxPathPoints);
  const std::pair<const char*, std::uint64_t> limits[] = {{"leadInMs", a.lead_in_ms},
                                                          {"settleBeforeClickMs", a.settle_before_click_ms},
                                                          {"clickHoldMs", a.click_hold_ms},
                                                          {"pauseAfterMs", a.pause_after_ms}};
  for (const auto& [key, value] : limits) {
    if (value > kMaxTimingMs) return fmt::format("pointer path {} must be between 0 and {}", key, kMaxTimingMs);
  }
  return std::nullopt;
}

// One path in flight; owned by the timer tasks that continue it.
struct PathRun : std::enable_shared_from_this<PathRun> {
  std::shared_ptr<recording::SessionSlot> slot;
  agent_bridge::AgentRecordingPointerPathArgs args;
  std::shared_ptr<PathTimers> timers;
  PathDone done;
  Now now;

  // In capture coordinates. The first point may be replaced by the take's last position, and the
  // last point is where the click happens.
  std::vector<recording::Point> points;
  bool start_adjusted = false;
  // Recording timestamp that stands for the path's beginning. Planned timestamps count from here,
  // while deadlines count from m0 on the clock.
  std::uint64_t base = 0;
  // Start instant of the take the path began in; a different one in the slot means the recording
  // was replaced.
  MonotonicInstant identity;
  std::uint64_t duration = 0;
  std::vector<TimedPointerSample> samples;
  MonotonicInstant m0;
  // Index of the first sample not yet written. It lets write_samples resume after a timer.
  std::size_t next = 0;
  std::optional<std::uint64_t> first_ts, last_ts;
  std::uint64_t click_events = 0;

  // Moves the callback out of the run before calling it, so that the run no longer holds it. Must
  // be reached once per run, which is why every caller leaves its step right after.
  void finish(std::expected<json::Value, std::string> outcome) {
    auto d = std::move(done);
    d(std::move(outcome));
  }

  // Under the lock: the kept take, or the text of a stopped or replaced one.
  template <class F>
  std::optional<std::string> with_same_take(const char* stopped, const char* changed, F&& f) {
    // Hands the error text back instead of finishing inside the lambda, so callers run finish and
    // book timers after leaving the slot. f is not called for a missing or replaced take.
    return slot->with([&](std::optional<ActiveRecording>& take) -> std::optional<std::string> {
      if (!take) return std::string(stopped);
      if (!(take->started_at == identity)) return std::string(changed);
      f(*take);
      return std::nullopt;
    });
  }

  // Writes every sample that is already due in one go and books a timer for the first that isn't,
  // so a late timer catches up instead of shifting the rest of the path.
  void write_samples() {
    while (next < samples.size()) {
      const TimedPointerSample& s = samples[next];
      // The first sample ignores the lead-in: the pointer is placed at once and rests there. With
      // a lead-in of 40, offsets 0 and 10 are due at 0 and 50 ms.
      const std::uint64_t due = s.offset_ms == 0 ? 0 : add(args.lead_in_ms, s.offset_ms);
      const MonotonicInstant when = after_ms(m0, due);
      if (s.offset_ms > 0 && now() < when) {
        // The captured shared pointer keeps the run alive while it waits.
        timers->run_at(when, [self = shared_from_this()] { self->write_samples(); });
        return;
      }
      // Stamped with the planned time, not the clock. With base 5000 and due 50 the timestamp is
      // 5050, even if the timer fires 8 ms late.
      const std::uint64_t ts = add(base, due);
      auto error = with_same_take(kPathStopped, kPathChanged, [&](ActiveRecording& take) {
        mark_authored_position(take, {s.x, s.y}, now());
        append_pointer_sample(take.cursor_positions, ts, "position", s.x, s.y);
      });
      if (error) return finish(std::unexpected(std::move(*error)));
      if (!first_ts) first_ts = ts;
      last_ts = ts;
      ++next;
    }
    if (args.click_at_end && args.settle_before_click_ms > 0) {
      // Counted from m0, not from the last write, so delays in the motion don't add up. Lead-in
      // 40, duration 200 and settle 100 give 340 ms.
      const MonotonicInstant when = after_ms(m0, add(add(args.lead_in_ms, duration), args.settle_before_click_ms));
      if (now() < when) {
        timers->run_at(when, [self = shared_from_this()] { self->end_step(); });
        return;
      }
    }
    end_step();
  }

  void end_step() {
    const recording::Point end = points.back();
    auto error = with_same_take(kPathStopped, kPathChanged, [&](ActiveRecording& take) {
      take.authored_pointer = end;
      if (args.click_at_end) {
        const MonotonicInstant at = now();
        // Unlike the motion samples, the button edges take their timestamps from the clock. One
        // reading serves both the stamp and the hold, so the two agree.
        const std::uint64_t t = authored_timestamp_now(take, at);
        take.takeover_not_before = authored_hold_deadline(at);
        append_pointer_sample(take.cursor_positions, t, "mouseDown", end.x, end.y);
      }
      // Counted after the append, so the path's own click is included along with all earlier ones
      // in the take.
      click_events = count_mouse_down_samples(take.cursor_positions);
    });
    if (error) return finish(std::unexpected(std::move(*error)));
    if (!args.click_at_end) return pause();
    if (args.click_hold_ms > 0) {
      // Measured from after the mouseDown was written, so a late press is still held for its full
      // time.
      timers->run_at(after_ms(now(), args.click_hold_ms), [self = shared_from_this()] { self->release(); });
      return;
    }
    release();
  }

  void release() {
    const recording::Point end = points.back();
    auto error = with_same_take(kClickStopped, kClickChanged, [&](ActiveRecording& take) {
      const MonotonicInstant at = now();
      const std::uint64_t t = authored_timestamp_now(take, at);
      take.takeover_not_before = authored_hold_deadline(at);
      append_pointer_sample(take.cursor_positions, t, "mouseUp", end.x, end.y);
    });
    if (error) return finish(std::unexpected(std::move(*error)));
    pause();
  }

  // Delays only the answer. From here on the take is no longer looked at.
  void pause() {
    if (args.pause_after_ms > 0) {
      timers->run_at(after_ms(now(), args.pause_after_ms), [self = shared_from_this()] { self->answer(); });
      return;
    }
    answer();
  }

  void answer() {
    // The planned total, not a measured one. Settle and hold count only with a click: 40 + 200 +
    // (100 + 110) + 300 gives 750.
    std::uint64_t total = add(args.lead_in_ms, duration);
    if (args.click_at_end) total = add(total, add(args.settle_before_click_ms, args.click_hold_ms));
    total = add(total, args.pause_after_ms);
    const auto optional_ms = [](const std::optional<std::uint64_t>& v) { return v ? json::Value(*v) : json::Value(); };
    finish(json::Value{{"recording", true},
                       {"coordinateSpace", pointer_coordinate_space_name(args.coordinate_space)},
                       {"easing", pointer_easing_name(args.easing)},
                       {"pathShape", pointer_path_shape_name(args.path_shape)},
                       {"startAdjustedForContinuity", start_adjusted},
                       {"durationMs", duration},
                       {"automaticDuration", !args.duration_ms.has_value()},
                       {"leadInMs", args.lead_in_ms},
                       {"settleBeforeClickMs", args.settle_before_click_ms},
                       {"clickHoldMs", args.click_hold_ms},
                       {"pauseAfterMs", args.pause_after_ms},
                       {"recommendedPauseAfterComputerUseMs", 300},
                       {"physicalHandoffDelayMs", 300},
                       {"totalDurationMs", total},
                       {"sampleCount", samples.size()},
                       {"captureX", finite_number(points.back().x)},
                       {"captureY", finite_number(points.back().y)},
                       {"startTimestampMs", optional_ms(first_ts)},
                       {"endTimestampMs", optional_ms(last_ts)},
                       {"clickAtEnd", args.click_at_end},
                       {"clickEvents", click_events}});
  }
};

}  // namespace

// Needs no recording: the capture starts at the origin and the first point is kept as given, as
// there is no earlier sample to continue from.
std::expected<PlannedPath, std::string> plan_pointer_path(const agent_bridge::AgentRecordingPointerPathArgs& args,
                                                          double width, double height) {
  if (auto error = check_timing(args)) return std::unexpected(std::move(*error));
  auto points = resolve_pointer_points(args.points, args.coordinate_space, CaptureSpace{0, 0, width, height});
  if (!points) return std::unexpected(std::move(points.error()));
  const PointerPathPlan plan = build_pointer_path(*points, args.path_shape, width, height);
  const std::uint64_t d = automatic_pointer_duration_ms(args.duration_ms, plan.points, width, height);
  auto samples = schedule_pointer_path(plan, d, args.easing);
  if (!samples) return std::unexpected(std::move(samples.error()));
  return PlannedPath{!args.duration_ms.has_value(), d, std::move(*samples)};
}

void play_recording_pointer_path(std::shared_ptr<recording::SessionSlot> slot,
                                 agent_bridge::AgentRecordingPointerPathArgs args, std::shared_ptr<PathTimers> timers,
                                 PathDone done, Now now) {
  // Refused while a choreography job is active, so that the two don't write into the same stream.
  if (auto job = active_pointer_choreography_job_id()) return done(std::unexpected(choreography_owns_stream(*job)));
  if (auto error = check_timing(args)) return done(std::unexpected(std::move(*error)));

  auto run = std::make_shared<PathRun>();
  run->slot = std::move(slot);
  run->args = std::move(args);
  run->timers = std::move(timers);
  run->done = std::move(done);
  run->now = std::move(now);
  double width = 0, height = 0;
  // Everything taken from the recording is read in one access, so the capture size, last position,
  // base and identity all belong to the same take.
  auto setup = run->slot->with([&](std::optional<ActiveRecording>& take) -> std::optional<std::string> {
    if (!take) return std::string(kNoRecording);
    if (!take->capture_space) return std::string(kNoCaptureSpace);
    auto points = resolve_pointer_points(run->args.points, run->args.coordinate_space, *take->capture_space);
    if (!points) return std::move(points.error());
    run->points = std::move(*points);
    // After authored input the path continues from the last stored sample whatever the distance,
    // but only a gap above 0.5 is reported. With the last sample at (100, 100), a start at (103,
    // 104) is 5 away and flagged; one at (100.3, 100) is moved without a flag.
    if (take->authored_input_seen && !take->cursor_positions.empty()) {
      const CursorPosition& last = take->cursor_positions.back();
      run->start_adjusted = std::hypot(run->points.front().x - last.x, run->points.front().y - last.y) > 0.5;
      run->points.front() = {last.x, last.y};
    }
    run->base = authored_timestamp_now(*take, run->now());
    run->identity = take->started_at;
    width = take->capture_space->width;
    height = take->capture_space->height;
    return std::nullopt;
  });
  if (setup) return run->finish(std::unexpected(std::move(*setup)));

  const PointerPathPlan plan = build_pointer_path(run->points, run->args.path_shape, width, height);
  run->duration = automatic_pointer_duration_ms(run->args.duration_ms, plan.points, width, height);
  auto samples = schedule_pointer_path(plan, run->duration, run->args.easing);
  if (!samples) return run->finish(std::unexpected(std::move(samples.error())));
  run->samples = std::move(*samples);
  // Read after planning, so the time spent on shaping the path doesn't use up its first deadlines.
  run->m0 = run->now();
  run->write_samples();
}

}  // namespace fw::pointer_choreography
