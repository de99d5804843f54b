// The crash watchdog loop: every 3 s one tick over the registry. A tick either resets every heartbeat
// (a long scheduler gap, an open render window, a sleeping display, the grace after either) or judges
// the editors and hands each stalled one on. The tick is pure over an injected clock and facts; the
// thread body only sleeps and supplies them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "diagnostics/watchdog_state.h"

namespace fw::diagnostics {

inline constexpr std::int64_t kWatchdogTickMs = 3000;
inline constexpr std::int64_t kLongGapMs = 30000;
inline constexpr std::int64_t kWatchdogGraceMs = 60000;
inline constexpr std::int64_t kStallLagMs = 3000;
inline constexpr std::int64_t kErrorWindowMs = 30000;
inline constexpr std::int64_t kErrorToleranceMs = 1000;
inline constexpr std::int64_t kReportIntervalMs = 300000;
inline constexpr std::int64_t kAutoRecoveryWindowMs = 900000;
inline constexpr std::size_t kAutoRecoveryLimit = 2;

// a − b, saturated at the limits of int64.
std::int64_t saturating_diff(std::int64_t a, std::int64_t b);
// A registry time as int64 (saturated).
std::int64_t signed_ms(std::uint64_t ms);

// The loop's own state, private to its thread.
struct WatchdogLoopState {
  std::int64_t previous_tick_ms = 0;
  std::int64_t grace_until_ms = 0;
  bool display_was_asleep = false;
};

// What a tick asks of the world. `open_window_labels` is taken once per tick, before the registry
// lock, so that no shell call is made while the registry is held.
struct WatchdogFacts {
  std::vector<std::string> open_window_labels;
  bool display_asleep = false;
};

struct StalledWindow {
  WatchdogWindowState state;  // copy taken after its stall report was marked
  std::string reason;         // "unresponsive-after-<lastErrorReason>"
};

// The stalled entries in registry order; each gets last_stall_report_ms := now. Call with the lock held.
std::vector<StalledWindow> find_stalled_windows(std::map<std::string, WatchdogWindowState, std::less<>>& windows,
                                                const std::vector<std::string>& open_labels, std::int64_t now);

// One tick after the sleep: the stalled windows to hand on (empty unless it judged).
std::vector<StalledWindow> watchdog_tick(WatchdogLoopState& state, std::int64_t now, WatchdogState& registry,
                                         const WatchdogFacts& facts);

// The times of recent auto-recovery attempts (AUTO_RECOVERY_ATTEMPTS).
class AutoRecoveryAttempts {
 public:
  // Drops attempts at least 900000 ms before `t`; with 2 or more left logs the limit line (under the
  // lock) for `label` and answers false; otherwise records `t` and answers true.
  bool try_begin(std::int64_t t, std::string_view label);
  void clear();

 private:
  std::mutex mutex_;
  std::deque<std::int64_t> times_;
};
AutoRecoveryAttempts& auto_recovery_attempts();

// What handling a stalled window calls out to.
struct StallHandlers {
  std::function<std::int64_t()> now_ms;
  std::function<std::optional<json::Value>(std::string_view label)> editor_payload;
  std::function<std::expected<std::string, std::string>(std::string_view label, std::string_view reason,
                                                        std::int64_t lag)>
      build_report_text;
  std::function<void(std::string_view report_label, std::string_view text)> write_snapshot;
  // Posts auto-recovery to the main thread; false when it could not be posted.
  std::function<bool(std::string label, std::optional<std::string> title, json::Value payload)> post_auto_recover;
  std::function<void(std::string_view label, std::string_view reason, std::optional<std::int64_t> lag)>
      present_crash_report;
  AutoRecoveryAttempts* attempts = nullptr;  // the process-wide one when null
};

// Logs the stall, then auto-recovers or opens the crash report. `now` is the tick's time.
void handle_stalled_window(const StalledWindow& stalled, std::int64_t now, const StallHandlers& handlers);

// The thread body: never returns. `facts` is asked once per tick.
[[noreturn]] void run_crash_watchdog(std::function<WatchdogFacts()> facts, StallHandlers handlers);

}  // namespace fw::diagnostics
