/*
 * Keeps one current clock per window label and answers waits for wall-clock deadlines. A start
 * puts an id in the map; wait_until checks that id, sets a single timer through the host, and
 * checks the id again when the timer runs, so stops and replacements take effect without
 * cancelling a timer. Map access goes through one mutex, which is released before a callback or
 * timer call is made.
 */
#include "debug_bridge/preview_clocks.h"

#include <limits>
#include <memory>

#include <fmt/format.h>

#include "common/time.h"

namespace fw::debug_bridge {
namespace {

// Stops at the largest value instead of wrapping: with b = 30000 and a 10 below the maximum, the
// result is the maximum, not 29989.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

PreviewClockHost system_preview_clock_host(
    std::function<bool(std::string_view label)> window_exists,
    std::function<void(std::chrono::steady_clock::time_point at, std::function<void()> task)> spawn_at) {
  PreviewClockHost host;
  host.window_exists = std::move(window_exists);
  host.now_epoch_ms = [] { return time::now_unix_ms(); };
  host.run_at_epoch_ms = [spawn_at = std::move(spawn_at)](std::uint64_t deadline_ms, std::function<void()> task) {
    const auto deadline = std::chrono::system_clock::time_point(std::chrono::milliseconds(deadline_ms));
    // A deadline 500 ms away on the wall clock becomes a steady-clock time 500 ms from now;
    // rounding up keeps the conversion from setting the timer early.
    const auto left = deadline - std::chrono::system_clock::now();
    spawn_at(std::chrono::steady_clock::now() + std::chrono::ceil<std::chrono::steady_clock::duration>(left),
             std::move(task));
  };
  return host;
}

ClockAnswer EditorPreviewClocks::start(const PreviewClockHost& host, const std::string& label, std::uint32_t fps) {
  if (fps == 0 || fps > 120) return std::unexpected(std::string("fps must be between 1 and 120"));
  if (!host.window_exists(label)) return std::unexpected(fmt::format("no window with label '{}'", label));
  // Ids come from one counter for all labels and are not reused, so an old id cannot match a later
  // clock.
  const std::uint64_t id = next_id_.fetch_add(1);
  {
    std::lock_guard lock(mutex_);
    // Starting again for a label replaces its clock; waits on the old id then fail when they wake.
    clocks_.insert_or_assign(label, Clock{id, fps});
  }
  return json::Value{{"clockId", id}, {"windowLabel", label}, {"fps", fps}, {"mode", std::string(kPreviewClockMode)}};
}

bool EditorPreviewClocks::stop(std::string_view label, std::uint64_t clock_id) {
  std::lock_guard lock(mutex_);
  const auto found = clocks_.find(label);
  if (found == clocks_.end() || found->second.id != clock_id) return false;
  clocks_.erase(found);
  return true;
}

std::optional<std::uint32_t> EditorPreviewClocks::active_fps(std::string_view label, std::uint64_t clock_id) {
  std::lock_guard lock(mutex_);
  const auto found = clocks_.find(label);
  if (found == clocks_.end() || found->second.id != clock_id) return std::nullopt;
  return found->second.fps;
}

void EditorPreviewClocks::wait_until(const PreviewClockHost& host, std::string label, std::uint64_t clock_id,
                                     std::uint64_t deadline_epoch_ms, std::function<void(ClockAnswer)> done) {
  const auto fps = active_fps(label, clock_id);
  if (!fps) return done(std::unexpected(std::string("editor preview clock is not active for this window")));
  const std::uint64_t now = host.now_epoch_ms();
  // At now = 1000000 a deadline of 1030000 passes and 1030001 is refused.
  if (deadline_epoch_ms > saturating_add(now, kPreviewDeadlineLimitMs))
    return done(std::unexpected(fmt::format("editor preview deadline may be at most {}ms ahead", kPreviewDeadlineLimitMs)));
  // The wake-up: the clock must still be the label's, then the answer carries the lateness.
  auto wake = [this, now_ms = host.now_epoch_ms, label, clock_id, deadline_epoch_ms, fps = *fps,
               done = std::move(done)] {
    // The id is looked up afresh, since the clock may have been stopped or replaced during the
    // wait.
    if (!active_fps(label, clock_id))
      return done(std::unexpected(std::string("editor preview clock stopped before its deadline")));
    const std::uint64_t woke = now_ms();
    done(json::Value{{"clockId", clock_id},
                     {"windowLabel", label},
                     {"fps", fps},
                     {"deadlineEpochMs", deadline_epoch_ms},
                     {"wokeAtEpochMs", woke},
                     {"latenessMs", woke > deadline_epoch_ms ? woke - deadline_epoch_ms : 0},
                     {"mode", std::string(kPreviewClockMode)}});
  };
  // A deadline equal to now also runs at once, on the caller's thread.
  if (deadline_epoch_ms > now) {
    host.run_at_epoch_ms(deadline_epoch_ms, std::move(wake));
  } else {
    wake();
  }
}

EditorPreviewClocks& editor_preview_clocks() {
  static auto* clocks = new EditorPreviewClocks();  // lives as long as the process; timers may hold it
  return *clocks;
}

}  // namespace fw::debug_bridge
