/*
 * Answers from the stored result while it is under 200 ms old and runs the query again otherwise.
 * The process-wide functions share one cache, built on first use.
 */
#include "export/screen_lock.h"

#include <time.h>

namespace fw::exports {
namespace {

std::atomic<int (*)()> session_locked_query{nullptr};

std::optional<std::uint64_t> monotonic_ms() {
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

}  // namespace

bool ScreenLockCache::locked() {
  const std::optional<std::uint64_t> now = now_ms_();
  const std::uint64_t checked_at = checked_at_ms_.load();
  if (checked_at != 0) {
    if (!now) return locked_.load();
    // A clock reading before the last check counts as no time passed, so the unsigned subtraction
    // cannot wrap.
    const std::uint64_t elapsed = *now > checked_at ? *now - checked_at : 0;
    if (elapsed < kScreenLockCacheMs) return locked_.load();
  }
  return refresh();
}

bool ScreenLockCache::refresh() {
  const std::optional<std::uint64_t> now = now_ms_();
  const bool answer = query_() != 0;
  locked_.store(answer);
  // Zero means never queried, so a reading of 0 or a missing clock is stored as 1.
  checked_at_ms_.store(now && *now != 0 ? *now : 1);
  return answer;
}

static ScreenLockCache& process_lock_cache() {
  static const std::optional<std::uint64_t> base = monotonic_ms();
  static ScreenLockCache cache(
      [] () -> std::optional<std::uint64_t> {
        const auto now = monotonic_ms();
        if (!now || !base || *now < *base) return std::nullopt;
        return *now - *base;
      },
      [] {
        // Loaded on each query, so a function installed after the cache was built still takes
        // effect.
        int (*query)() = session_locked_query.load();
        return query ? query() : 0;
      });
  return cache;
}

bool screen_locked() { return process_lock_cache().locked(); }
bool refresh_screen_locked() { return process_lock_cache().refresh(); }

void set_render_session_locked_query(int (*query)()) { session_locked_query.store(query); }

}  // namespace fw::exports
