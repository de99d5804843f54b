// Whether the user's screen is locked, cached for 200 ms so that render tasks may ask as often as they
// like. The cache is two atomics (time of the last query, its answer): concurrent callers may both
// query, and the answer stored last wins. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace fw::exports {

inline constexpr std::uint64_t kScreenLockCacheMs = 200;

class ScreenLockCache {
 public:
  // `now_ms`: milliseconds since a base instant on a clock that stops during suspend, or none when it
  // cannot be read. `query`: the system's answer, non-zero when locked.
  ScreenLockCache(std::function<std::optional<std::uint64_t>()> now_ms, std::function<int()> query)
      : now_ms_(std::move(now_ms)), query_(std::move(query)) {}

  bool locked();
  // Asks the system now and stores its answer with the current time.
  bool refresh();

 private:
  std::function<std::optional<std::uint64_t>()> now_ms_;
  std::function<int()> query_;
  std::atomic<std::uint64_t> checked_at_ms_{0};  // 0: never queried; a real query stores at least 1
  std::atomic<bool> locked_{false};
};

// The process-wide check on CLOCK_MONOTONIC (base taken on first use), asking the session-lock query.
bool screen_locked();
// The same cache, asked afresh (a render about to build its window).
bool refresh_screen_locked();

// The system query behind `screen_locked` (`framewell_render_session_locked` of the native export
// helpers); until one is installed the screen never reads as locked. Start-up, before any render.
void set_render_session_locked_query(int (*query)());

}  // namespace fw::exports
