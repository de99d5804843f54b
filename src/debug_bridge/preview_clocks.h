// EDITOR_PREVIEW_CLOCKS: one-shot native deadlines for paced editor previews. A page registers a
// clock for its window with a frame rate (stored and echoed, never used for timing), then asks to
// be woken at wall-clock deadlines of its own; the native side runs no periodic timer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::debug_bridge {

inline constexpr std::string_view kPreviewClockMode = "one-shot-native-deadline";
inline constexpr std::uint64_t kPreviewDeadlineLimitMs = 30000;

// What the clocks need of the application.
struct PreviewClockHost {
  // Whether any window has `label`. Main thread.
  std::function<bool(std::string_view label)> window_exists;
  // Wall clock, Unix ms (0 before the epoch). Any thread.
  std::function<std::uint64_t()> now_epoch_ms;
  // Runs `task` on the task pool when the wall clock reaches `deadline_epoch_ms` (Unix ms), on a
  // steady-clock timer that holds no thread meanwhile. Any thread.
  std::function<void(std::uint64_t deadline_epoch_ms, std::function<void()> task)> run_at_epoch_ms;
};

// The host over the system's wall clock and `spawn_at`, a steady-clock timer of the task pool: each
// deadline's distance on the wall clock, measured when the wait begins, set on the steady clock.
PreviewClockHost system_preview_clock_host(
    std::function<bool(std::string_view label)> window_exists,
    std::function<void(std::chrono::steady_clock::time_point at, std::function<void()> task)> spawn_at);

using ClockAnswer = std::expected<json::Value, std::string>;

// The process-wide registry: label → {clock id, fps}. Its mutex is held for one map operation at a
// time, never across a wait. Thread-safe.
class EditorPreviewClocks {
 public:
  // `start_editor_preview_clock`: {"clockId","fps","mode","windowLabel"}, or "fps must be between 1
  // and 120" / "no window with label '<label>'". A refused start uses up no id. Main thread.
  ClockAnswer start(const PreviewClockHost& host, const std::string& label, std::uint32_t fps);
  // `stop_editor_preview_clock`: true when the label's clock had `clock_id` and was removed.
  bool stop(std::string_view label, std::uint64_t clock_id);
  // `wait_editor_preview_clock_until`: `done` gets {"clockId","deadlineEpochMs","fps","latenessMs",
  // "mode","windowLabel","wokeAtEpochMs"} once the deadline has passed and the clock is still the
  // label's, or one of the refusals. `done` runs on the caller's thread (at once) or on the timer's.
  void wait_until(const PreviewClockHost& host, std::string label, std::uint64_t clock_id,
                  std::uint64_t deadline_epoch_ms, std::function<void(ClockAnswer)> done);

 private:
  struct Clock {
    std::uint64_t id = 0;
    std::uint32_t fps = 0;
  };
  // The fps of the label's clock when its id is `clock_id`.
  std::optional<std::uint32_t> active_fps(std::string_view label, std::uint64_t clock_id);

  std::mutex mutex_;
  std::map<std::string, Clock, std::less<>> clocks_;  // guarded by mutex_
  std::atomic<std::uint64_t> next_id_{1};             // NEXT_EDITOR_PREVIEW_CLOCK_ID
};

EditorPreviewClocks& editor_preview_clocks();

}  // namespace fw::debug_bridge
