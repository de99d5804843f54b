/*
 * Watches editor windows for missed heartbeats and either recovers a frozen one or shows a crash
 * report. run_crash_watchdog sleeps, collects facts and calls watchdog_tick, which first rules out
 * moments when silence proves nothing and then lets find_stalled_windows judge the windows. Each
 * result goes to handle_stalled_window, where AutoRecoveryAttempts limits how often recovery is
 * tried. The loop state carries the last tick, the grace period and the display's sleep from one
 * tick to the next.
 */
#include "diagnostics/watchdog_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "common/time.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/native_log.h"

namespace fw::diagnostics {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Addition overflows only when both operands have the same sign, so the sign of b tells which
  // end was passed: kMax + 1 stays kMax.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

void reset_all(WatchdogState& registry, std::int64_t now) {
  registry.reset_heartbeats(now < 0 ? 0 : static_cast<std::uint64_t>(now));
}

// Silence alone is not enough: a fatal error must have been recorded close to the time the
// heartbeats stopped. The window must also be an open editor that wasn't reported within the
// report interval.
bool is_stalled(const WatchdogWindowState& e, const std::vector<std::string>& open_labels, std::int64_t now) {
  if (e.kind != "editor") return false;
  if (is_render_window_label(e.label)) return false;
  if (std::find(open_labels.begin(), open_labels.end(), e.label) == open_labels.end()) return false;
  if (saturating_diff(now, signed_ms(e.last_heartbeat_ms)) < kStallLagMs) return false;
  if (!e.last_error_ms) return false;
  // Zero stands for "not reported yet", so it must not be measured as a time.
  const std::int64_t reported = signed_ms(e.last_stall_report_ms);
  if (reported > 0 && saturating_diff(now, reported) < kReportIntervalMs) return false;
  if (!e.last_error_reason || !is_fatal_watchdog_reason(*e.last_error_reason)) return false;
  const std::int64_t error = signed_ms(*e.last_error_ms);
  // An error stamped later than now is accepted within the tolerance, and refused beyond it.
  if (error > saturating_add(now, kErrorToleranceMs)) return false;
  if (saturating_diff(now, error) > kErrorWindowMs) return false;
  // A heartbeat that came later than the error plus the tolerance shows that the editor lived on
  // after it, so that error doesn't explain the silence.
  return saturating_add(error, kErrorToleranceMs) >= signed_ms(e.last_heartbeat_ms);
}

}  // namespace

std::int64_t saturating_diff(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Subtracting a negative b can only overflow upwards, subtracting a positive one only downwards.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

std::int64_t signed_ms(std::uint64_t ms) {
  return ms > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(ms);
}

std::vector<StalledWindow> find_stalled_windows(std::map<std::string, WatchdogWindowState, std::less<>>& windows,
                                                const std::vector<std::string>& open_labels, std::int64_t now) {
  std::vector<StalledWindow> stalled;
  for (auto& [label, entry] : windows) {
    if (!is_stalled(entry, open_labels, now)) continue;
    // Marks the window in the caller's map, which is what holds back a second report on the next
    // tick. is_stalled has already made sure that last_error_reason has a value.
    entry.last_stall_report_ms = now < 0 ? 0 : static_cast<std::uint64_t>(now);
    stalled.push_back({entry, "unresponsive-after-" + *entry.last_error_reason});
  }
  return stalled;
}

std::vector<StalledWindow> watchdog_tick(WatchdogLoopState& state, std::int64_t now, WatchdogState& registry,
                                         const WatchdogFacts& facts) {
  const std::int64_t gap = saturating_diff(now, state.previous_tick_ms);
  // Updated before the early returns, so that one long gap is not measured again on the next tick.
  state.previous_tick_ms = now;
  if (gap > kLongGapMs) {
    reset_all(registry, now);
    state.grace_until_ms = saturating_add(now, kWatchdogGraceMs);
    write_native_log_line("info", std::nullopt,
                          fmt::format("Reset watchdog heartbeats after long scheduler gap (gap_ms={})", gap));
    return {};
  }
  // While a render window is open, heartbeats are reset on each tick, so the time spent rendering
  // can't count as a stall afterwards.
  if (std::any_of(facts.open_window_labels.begin(), facts.open_window_labels.end(),
                  [](const std::string& l) { return is_render_window_label(l); })) {
    reset_all(registry, now);
    return {};
  }
  if (facts.display_asleep) {
    reset_all(registry, now);
    state.display_was_asleep = true;
    return {};
  }
  // The first tick after waking starts a grace period, during which heartbeats keep being reset
  // and no window is judged.
  if (state.display_was_asleep) {
    write_native_log_line("info", std::nullopt, "Reset watchdog heartbeats after display wake");
    state.grace_until_ms = saturating_add(now, kWatchdogGraceMs);
  }
  if (now < state.grace_until_ms) {
    reset_all(registry, now);
    state.display_was_asleep = false;
    return {};
  }
  auto stalled = registry.with_windows(
      [&](auto& windows) { return find_stalled_windows(windows, facts.open_window_labels, now); });
  state.display_was_asleep = false;
  return stalled;
}

bool AutoRecoveryAttempts::try_begin(std::int64_t t, std::string_view label) {
  std::lock_guard lock(mutex_);
  // Forgets attempts that have left the time window, so the limit slides. A refused attempt isn't
  // recorded and doesn't prolong the wait.
  std::erase_if(times_, [t](std::int64_t a) { return saturating_diff(t, a) >= kAutoRecoveryWindowMs; });
  if (times_.size() >= kAutoRecoveryLimit) {
    write_native_log_line("warn", label, "Auto-recovery limit reached; showing crash report instead");
    return false;
  }
  times_.push_back(t);
  return true;
}

void AutoRecoveryAttempts::clear() {
  std::lock_guard lock(mutex_);
  times_.clear();
}

AutoRecoveryAttempts& auto_recovery_attempts() {
  static AutoRecoveryAttempts attempts;
  return attempts;
}

void handle_stalled_window(const StalledWindow& stalled, std::int64_t now, const StallHandlers& handlers) {
  const std::string& label = stalled.state.label;
  const std::int64_t lag = saturating_diff(now, signed_ms(stalled.state.last_heartbeat_ms));
  write_native_log_line("warn", label,
                        fmt::format("Watchdog reporting editor stall (reason={}, lag_ms={})", stalled.reason, lag));
  const auto present = [&] { handlers.present_crash_report(label, stalled.reason, lag); };
  const std::int64_t t = handlers.now_ms();
  AutoRecoveryAttempts& attempts = handlers.attempts ? *handlers.attempts : auto_recovery_attempts();
  // The attempt is counted before the payload is looked up, so it is used up even if recovery then
  // turns out to be impossible.
  if (!attempts.try_begin(t, label)) return present();
  std::optional<json::Value> payload = handlers.editor_payload(label);
  if (!payload) {
    write_native_log_line("warn", label, "Auto-recovery unavailable: no saved editor payload");
    return present();
  }
  const std::string report_label = fmt::format("auto-recovery-{}-{}", sanitize_label(label), t);
  auto text = handlers.build_report_text(label, stalled.reason, lag);
  // Written before the recovery is posted, so a record exists whichever way that goes. If the
  // report can't be built, the error text takes its place and recovery continues.
  handlers.write_snapshot(report_label,
                          text ? *text : fmt::format("Failed to build auto-recovery report: {}\n", text.error()));
  write_native_log_line("warn", label,
                        fmt::format("Auto-recovering frozen editor (reason={}, lag_ms={})", stalled.reason, lag));
  // If the request can't be posted, the crash report is shown after all.
  if (!handlers.post_auto_recover(label, stalled.state.title, std::move(*payload))) present();
}

void run_crash_watchdog(std::function<WatchdogFacts()> facts, StallHandlers handlers) {
  WatchdogLoopState state;
  // Starting from the current time keeps the first tick from seeing a gap as long as the whole
  // Unix time.
  state.previous_tick_ms = signed_ms(time::now_unix_ms());
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kWatchdogTickMs));  // resumes after signals
    const WatchdogFacts now_facts = facts();
    // Read after facts(), so the time spent there is included in the gap and the lag.
    const std::int64_t now = signed_ms(time::now_unix_ms());
    for (const StalledWindow& stalled : watchdog_tick(state, now, watchdog_state(), now_facts)) {
      handle_stalled_window(stalled, now, handlers);
    }
  }
}

}  // namespace fw::diagnostics
