/*
 * Plays a job's compiled gestures in real time, appending pointer samples to the active recording
 * as they fall due. Each gesture is first expanded into a schedule of writes; the playback then
 * waits for each deadline, stores the sample and notes how late it was. Samples go through the
 * session slot and progress through the job registry, one after the other and not nested. Access
 * to the slot rechecks the recording's start instant, so a stopped or replaced recording is not
 * written to. A wait cut short by the cancel flag leads to cancel(), which releases a held button
 * before ending the job.
 */
#include "pointer_choreography/choreography_playback.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

namespace fw::pointer_choreography {
namespace {

// Extends the authored hold past the plan: a plan ending 1000 ms after the start is held until
// 1300 ms.
constexpr std::uint64_t kHoldAfterPlanMs = 300;

// Tells the processor that this is a spin loop. On other architectures it does nothing and the
// loop simply spins.
void pause_hint() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The target is absolute on CLOCK_MONOTONIC, so a sleep interrupted by a signal resumes towards
// the same instant without drifting. Any other error just returns, and the caller reads the clock
// again.
void sleep_until_ns(std::int64_t target_ns) {
  const timespec at{static_cast<time_t>(target_ns / 1'000'000'000), static_cast<long>(target_ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

using Row = PlannedPointerWrite::Row;

// One edge as the result reports it.
struct EdgeFacts {
  // The origins differ: timestamp counts from the recording's start, actual_ms from the job's
  // start, and lateness_ms from the moment the row was due.
  std::uint64_t timestamp = 0, actual_ms = 0, lateness_ms = 0;
};

// State of one playback, used by the single thread that calls run(). held_ carries the button
// state across steps so that cancel() knows whether and where to release.
class Playback {
 public:
  Playback(PointerChoreographyWork work, std::shared_ptr<recording::SessionSlot> slot,
           std::shared_ptr<PointerChoreographyJobs> jobs)
      : w_(std::move(work)), slot_(std::move(slot)), jobs_(std::move(jobs)) {
    std::uint64_t plan_end = 0;
    // Takes the latest end over all gestures, so the hold does not depend on which one comes last.
    for (const auto& g : w_.gestures) plan_end = std::max(plan_end, add_ms(g.at_ms, pointer_gesture_end_ms(g)));
    hold_ = instant_after_ms(instant_after_ms(w_.start, plan_end), kHoldAfterPlanMs);
    // Shifts job time to recording time: if the job starts 4000 ms into the recording, a gesture
    // at 600 gets base timestamp 4600.
    offset_ = recording::elapsed_ms(w_.recording_started, w_.start);
  }

  void run() {
    if (!wait(w_.start)) return cancel();
    // The recording is checked only once the start instant has come, and before the phase changes,
    // so a recording lost during the armed wait fails the job without it ever running.
    if (auto error = position()) return finish(kPhaseFailed, std::move(*error));
    const std::uint64_t running_at = jobs_->now_epoch_ms();
    jobs_->update(w_.job_id, [&](PointerChoreographyJob& job) {
      job.phase = kPhaseRunning;
      job.actual_started_at_epoch_ms = running_at;
    });
    for (const auto& g : w_.gestures) {
      // play() has already ended the job when it answers false; finishing here as well would
      // overwrite that outcome.
      if (!play(g)) return;
    }
    end_authored_pointer_hold(*slot_, w_.recording_started);
    finish(kPhaseCompleted, std::nullopt);
  }

 private:
  bool wait(MonotonicInstant deadline) { return wait_until_deadline_or_cancelled(deadline, *w_.cancel_flag); }
  std::uint64_t from_start(MonotonicInstant now) const { return recording::elapsed_ms(w_.start, now); }
  std::uint64_t epoch_of(std::uint64_t from_start_ms) const { return add_ms(w_.start_epoch_ms, from_start_ms); }

  // Claims the plan's first point without appending a sample; the first gesture's Start row does
  // that. Needs at least one gesture, which run_pointer_choreography ensures.
  std::optional<std::string> position() {
    const CompiledPointerGesture& g = w_.gestures.front();
    const Point first = g.samples.empty() ? Point{g.end_x, g.end_y} : Point{g.samples.front().x, g.samples.front().y};
    return slot_->with([&](std::optional<ActiveRecording>& take) -> std::optional<std::string> {
      if (!take) return std::string(kStoppedBefore);
      if (!(take->started_at == w_.recording_started)) return std::string(kChangedBefore);
      mark_authored_position_until(*take, first, hold_);
      return std::nullopt;
    });
  }

  // Plays one gesture; false when the job ended during it.
  bool play(const CompiledPointerGesture& g) {
    // Deadlines count from the planned start, not from when the gesture really began, so lateness
    // does not add up. After beginning 7 ms late, a row due at 100 is still due 100 ms after the
    // planned start.
    const MonotonicInstant start = instant_after_ms(w_.start, g.at_ms);
    if (!wait(start)) return cancel(), false;
    const MonotonicInstant began = MonotonicInstant::now();
    const std::uint64_t started_ms = from_start(began);
    const std::uint64_t lateness = recording::elapsed_ms(start, began);
    jobs_->update(w_.job_id, [&](PointerChoreographyJob& job) {
      job.active_gesture_id = g.id;
      job.max_lateness_ms = std::max(job.max_lateness_ms, lateness);
    });

    const std::uint64_t base = add_ms(g.at_ms, offset_);  // A
    std::uint64_t sample_lateness = 0, first_ts = 0, last_ts = 0;
    std::optional<EdgeFacts> drag_down, drag_up, click_down;
    for (const PlannedPointerWrite& s : planned_pointer_writes(g)) {
      const MonotonicInstant due = instant_after_ms(start, s.due_ms);
      // The Start row is due at 0 and the wait above has just reached that instant.
      if (s.row != Row::Start && !wait(due)) return cancel(), false;
      // The timestamp is the planned time, not the time of writing, so a late write does not
      // distort the recorded motion. The value returned may be higher than the one asked for.
      auto stored = append_authored_pointer_sample(*slot_, w_.recording_started, s.event_type, hold_, s.at.x, s.at.y,
                                                   add_ms(base, s.due_ms));
      const MonotonicInstant written = MonotonicInstant::now();
      if (!stored) {
        // With a button down, one release is tried at its last stored point. Its result is dropped
        // so that the job reports the original error.
        if (held_ && (s.row == Row::Motion || s.row == Row::ClickUp))
          (void)append_authored_pointer_sample(*slot_, w_.recording_started, "mouseUp", hold_, held_->x, held_->y,
                                               std::nullopt);
        end_authored_pointer_hold(*slot_, w_.recording_started);
        finish(kPhaseFailed, std::move(stored.error()));
        return false;
      }
      const EdgeFacts facts{*stored, from_start(written), recording::elapsed_ms(due, written)};
      sample_lateness = std::max(sample_lateness, facts.lateness_ms);
      if (s.row == Row::Start) first_ts = *stored;
      last_ts = *stored;
      // held_ changes only after a successful store, so it describes what the recording contains.
      // During a drag it follows the motion, so a forced release lands on the last written point.
      switch (s.row) {
        case Row::Start: break;
        case Row::DragDown: drag_down = facts; held_ = s.at; break;
        case Row::Motion: if (held_ && g.drag_from_start) held_ = s.at; break;
        case Row::DragUp: drag_up = facts; held_.reset(); break;
        case Row::ClickDown: click_down = facts; held_ = s.at; break;
        case Row::ClickUp: held_.reset(); break;
      }
    }
    // Covers the pause after the last row too. A cancel during it finds no button held, since both
    // DragUp and ClickUp have cleared held_.
    if (!wait(instant_after_ms(start, pointer_gesture_end_ms(g)))) return cancel(), false;
    const std::uint64_t finished_ms = from_start(MonotonicInstant::now());

    // Counts over the recording's whole sample list, not just this gesture. If the recording ended
    // during the pause the value is null and the gesture still counts as finished.
    const json::Value clicks = slot_->with([&](std::optional<ActiveRecording>& take) {
      if (!take || !(take->started_at == w_.recording_started)) return json::Value();
      return json::Value(count_mouse_down_samples(take->cursor_positions));
    });

    const auto option = [](bool on, const json::Value& v) { return on ? v : json::Value(); };
    const auto edge = [&](const std::optional<EdgeFacts>& e, std::uint64_t EdgeFacts::*field) {
      return e ? json::Value((*e).*field) : json::Value();
    };
    const auto edge_epoch = [&](const std::optional<EdgeFacts>& e) {
      return e ? json::Value(epoch_of(e->actual_ms)) : json::Value();
    };
    // End of the motion, relative to the gesture. With at_ms 600, lead-in 100 and duration 400,
    // the drag is scheduled down at 700 and up at 1100.
    const std::uint64_t moved = add_ms(g.lead_in_ms, g.duration_ms);
    json::Value result{
        {"id", g.id},
        {"scheduledAtMs", g.at_ms},
        {"actualStartedAtMs", started_ms},
        {"actualStartedAtEpochMs", epoch_of(started_ms)},
        {"latenessMs", lateness},
        {"finishedAtMs", finished_ms},
        {"nativeStartTimestampMs", first_ts},
        {"nativeEndTimestampMs", last_ts},
        {"nativeTotalDurationMs", pointer_gesture_end_ms(g)},
        {"cursorTimestampSource", "authored-deadline-relative-to-recording"},
        {"durationMs", g.duration_ms},
        {"leadInMs", g.lead_in_ms},
        {"settleBeforeClickMs", g.settle_before_click_ms},
        {"clickHoldMs", g.click_hold_ms},
        {"pauseAfterMs", g.pause_after_ms},
        {"maxSampleLatenessMs", sample_lateness},
        {"sampleCount", g.samples.size()},
        {"captureX", finite_number(g.end_x)},
        {"captureY", finite_number(g.end_y)},
        {"buttonEdgeMode", g.drag_from_start ? "dragFromStart" : g.click_at_end ? "clickAtEnd" : "none"},
        {"clickAtEnd", g.click_at_end},
        {"clickDownTimestampMs", edge(click_down, &EdgeFacts::timestamp)},
        {"clickDownActualAtMs", edge(click_down, &EdgeFacts::actual_ms)},
        {"clickDownActualAtEpochMs", edge_epoch(click_down)},
        {"clickDownLatenessMs", edge(click_down, &EdgeFacts::lateness_ms)},
        {"dragFromStart", g.drag_from_start},
        {"dragDownScheduledAtMs", option(g.drag_from_start, add_ms(g.at_ms, g.lead_in_ms))},
        {"dragDownTimestampMs", edge(drag_down, &EdgeFacts::timestamp)},
        {"dragDownActualAtMs", edge(drag_down, &EdgeFacts::actual_ms)},
        {"dragDownActualAtEpochMs", edge_epoch(drag_down)},
        {"dragDownLatenessMs", edge(drag_down, &EdgeFacts::lateness_ms)},
        {"dragUpScheduledAtMs", option(g.drag_from_start, add_ms(g.at_ms, moved))},
        {"dragUpTimestampMs", edge(drag_up, &EdgeFacts::timestamp)},
        {"dragUpActualAtMs", edge(drag_up, &EdgeFacts::actual_ms)},
        {"dragUpActualAtEpochMs", edge_epoch(drag_up)},
        {"dragUpLatenessMs", edge(drag_up, &EdgeFacts::lateness_ms)},
        {"clickEventsAfterGesture", clicks},
        {"startAdjustedForContinuity", false},
    };
    // The result is added and the active id cleared in one update, so a status reader cannot see
    // the gesture as both finished and active.
    jobs_->update(w_.job_id, [&](PointerChoreographyJob& job) {
      job.results.push_back(std::move(result));
      job.active_gesture_id.reset();
      job.max_sample_lateness_ms = std::max(job.max_sample_lateness_ms, sample_lateness);
    });
    return true;
  }

  // The cancel flag was seen: balance a held button, record the facts and end the job.
  void cancel() {
    // The outer optional is empty when no button was held; the inner value tells whether the
    // release was stored, and at what time.
    std::optional<std::expected<std::uint64_t, std::string>> up;
    if (held_)
      up = append_authored_pointer_sample(*slot_, w_.recording_started, "mouseUp", hold_, held_->x, held_->y,
                                          std::nullopt);
    const bool had_button = held_.has_value();
    jobs_->update(w_.job_id, [&](PointerChoreographyJob& job) {
      job.cancellation_had_active_mouse_down = had_button;
      if (up) {
        job.balanced_mouse_up_on_cancellation = up->has_value();
        job.cancellation_mouse_up_timestamp_ms = *up ? std::optional(**up) : std::nullopt;
      }
    });
    end_authored_pointer_hold(*slot_, w_.recording_started);
    // A recording left with a pressed button is reported as failed, not cancelled. The facts were
    // recorded above, before the final phase becomes visible.
    if (up && !*up) return finish(kPhaseFailed, "pointer choreography cancellation could not balance mouseUp: " + up->error());
    finish(kPhaseCancelled, std::nullopt);
  }

  void finish(const char* phase, std::optional<std::string> error) {
    // Logged first, because the error text is moved into the registry below.
    if (error)
      std::fprintf(stderr, "[agent-bridge] framewell-agent-pointer %s: %s: %s\n", w_.job_id.c_str(), phase,
                   error->c_str());
    jobs_->finish(w_.job_id, phase, std::move(error));
  }

  PointerChoreographyWork w_;
  std::shared_ptr<recording::SessionSlot> slot_;
  std::shared_ptr<PointerChoreographyJobs> jobs_;
  MonotonicInstant hold_;     // H
  std::uint64_t offset_ = 0;  // R
  // Last stored point of the pressed button; empty while no button is down.
  std::optional<Point> held_;
};

}  // namespace

// Lays out a gesture's writes with due times relative to its start. For a click with lead-in 100,
// duration 400, settle 50 and hold 80, the position is written at 0, the press at 550 and the
// release at 630. Playback waits for the rows in this order.
std::vector<PlannedPointerWrite> planned_pointer_writes(const CompiledPointerGesture& g) {
  std::vector<PlannedPointerWrite> steps;
  const Point first = g.samples.empty() ? Point{g.end_x, g.end_y} : Point{g.samples.front().x, g.samples.front().y};
  const Point end{g.end_x, g.end_y};
  steps.push_back({Row::Start, 0, "position", first});
  if (g.drag_from_start) steps.push_back({Row::DragDown, g.lead_in_ms, "mouseDown", first});
  // Sample 0 is skipped because the Start row already wrote it.
  for (std::size_t k = 1; k < g.samples.size(); ++k)
    steps.push_back({Row::Motion, add_ms(g.lead_in_ms, g.samples[k].offset_ms), "position",
                     {g.samples[k].x, g.samples[k].y}});
  const std::uint64_t moved = add_ms(g.lead_in_ms, g.duration_ms);
  if (g.drag_from_start) steps.push_back({Row::DragUp, moved, "mouseUp", end});
  if (g.click_at_end) {
    const std::uint64_t down = add_ms(moved, g.settle_before_click_ms);
    steps.push_back({Row::ClickDown, down, "mouseDown", end});
    steps.push_back({Row::ClickUp, add_ms(down, g.click_hold_ms), "mouseUp", end});
  }
  return steps;
}

// Must use the same sums as the planned rows, or the gesture would end before its last write. The
// click above ends at 630, so a pause of 200 gives 830. Settle and hold times count only with a
// click.
std::uint64_t pointer_gesture_end_ms(const CompiledPointerGesture& g) {
  std::uint64_t t = add_ms(g.lead_in_ms, g.duration_ms);
  if (g.click_at_end) t = add_ms(t, add_ms(g.settle_before_click_ms, g.click_hold_ms));
  return add_ms(t, g.pause_after_ms);
}

// Sleeps until the spin window before the deadline, then spins for precision. Sleeps are capped at
// kLongestSleepNs so that a cancel is noticed in between. A flag already raised on entry wins even
// if the deadline has passed.
bool wait_until_deadline_or_cancelled(MonotonicInstant deadline, const std::atomic<bool>& cancel_flag) {
  if (cancel_flag.load()) return false;
  const std::int64_t target = deadline.total_ns();
  for (;;) {
    const std::int64_t now = MonotonicInstant::now().total_ns();
    if (now >= target) return true;
    const std::int64_t left = target - now;
    if (left <= kSpinWindowNs) {
      pause_hint();
    } else {
      sleep_until_ns(now + std::min(left - kSpinWindowNs, kLongestSleepNs));
    }
    if (cancel_flag.load()) return false;
  }
}

// Checks the recording and appends within one slot access, so it cannot be swapped in between.
// Without a timestamp, the time since the recording's start is used.
std::expected<std::uint64_t, std::string> append_authored_pointer_sample(
    recording::SessionSlot& slot, MonotonicInstant recording_started, const char* event_type,
    MonotonicInstant hold_until, double x, double y, std::optional<std::uint64_t> timestamp) {
  return slot.with([&](std::optional<ActiveRecording>& take) -> std::expected<std::uint64_t, std::string> {
    if (!take) return std::unexpected(kStoppedDuring);
    if (!(take->started_at == recording_started)) return std::unexpected(kChangedDuring);
    std::uint64_t t = timestamp ? *timestamp : recording::elapsed_ms(take->started_at, MonotonicInstant::now());
    // Keeps timestamps rising: if 500 is asked for after a sample at 503, 504 is stored and
    // returned.
    if (!take->cursor_positions.empty()) t = std::max(t, add_ms(take->cursor_positions.back().timestamp, 1));
    mark_authored_position_until(*take, {x, y}, hold_until);
    append_pointer_sample(take->cursor_positions, t, event_type, x, y);
    return t;
  });
}

// Replaces the takeover limit with one counted from now, so a job that ends early does not keep
// the hold planned for its full length. Does nothing if the recording is gone or replaced.
void end_authored_pointer_hold(recording::SessionSlot& slot, MonotonicInstant recording_started) {
  slot.with([&](std::optional<ActiveRecording>& take) {
    if (take && take->started_at == recording_started)
      take->takeover_not_before = authored_hold_deadline(MonotonicInstant::now());
  });
}

// Blocks the calling thread until the job has ended. An empty plan completes at once, without
// touching the slot, because the playback reads the first gesture unconditionally.
void run_pointer_choreography(PointerChoreographyWork work, std::shared_ptr<recording::SessionSlot> slot,
                              std::shared_ptr<PointerChoreographyJobs> jobs) {
  if (work.gestures.empty()) return jobs->finish(work.job_id, kPhaseCompleted, std::nullopt);
  Playback(std::move(work), std::move(slot), std::move(jobs)).run();
}

}  // namespace fw::pointer_choreography
