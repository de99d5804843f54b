/*
 * Keeps the last heartbeat, fatal error and stall report of each watched window in a map behind
 * one mutex, for the watchdog loop to judge. The free functions at the end filter out unfit
 * reasons or labels, then pass the call on to the process-wide registry, whose methods lock, find
 * or create the entry and overwrite its times. The mutex is not recursive, so code that runs under
 * it, such as a with_windows callback, must not call another method of the same registry.
 */
#include "diagnostics/watchdog_state.h"

#include <fmt/format.h>

#include "diagnostics/native_log.h"

namespace fw::diagnostics {
namespace {

// Twice the loop's 3,000 ms stall limit, so a simulated stall is already over it at the moment it
// is made.
constexpr std::uint64_t kSimulatedStallLagMs = 6000;
// Written by simulate_stall and also listed among the fatal reasons below; if the two differed,
// the simulated stall would not be judged fatal.
constexpr std::string_view kManualStallReason = "manual-watchdog-test";

// The entry of `label`; a new one has kind `kind`, registration and heartbeat `now`, no error.
template <class Map>
WatchdogWindowState& entry_of(Map& windows, std::string_view label, std::string_view kind, std::uint64_t now_ms) {
  // Call with the lock held, and use the reference only while holding it. An existing entry comes
  // back unchanged and `kind` is ignored, which is why callers set the kind again.
  if (auto it = windows.find(label); it != windows.end()) return it->second;
  WatchdogWindowState state;
  state.label = std::string(label);
  state.kind = std::string(kind);
  state.registered_ms = now_ms;
  state.last_heartbeat_ms = now_ms;
  return windows.emplace(std::string(label), std::move(state)).first->second;
}

}  // namespace

void WatchdogState::heartbeat(std::string_view label, std::string_view kind, std::optional<std::string> url,
                              std::optional<std::string> title, std::uint64_t now_ms) {
  // Checked before the lookup, because entry_of would create the entry.
  if (is_render_window_label(label) || kind == "render") return;
  std::lock_guard lock(mutex_);
  WatchdogWindowState& entry = entry_of(windows_, label, kind, now_ms);
  entry.kind = std::string(kind);
  entry.url = std::move(url);
  if (title) entry.title = std::move(title);
  entry.last_heartbeat_ms = now_ms;
}

void WatchdogState::note_error(std::string_view label, std::string_view reason, std::uint64_t now_ms) {
  if (is_render_window_label(label)) return;
  std::lock_guard lock(mutex_);
  // For a window not seen before, the heartbeat starts at the time of the note, so it can count as
  // stalled 3,000 ms later. An existing entry keeps its older heartbeat.
  WatchdogWindowState& entry = entry_of(windows_, label, "editor", now_ms);
  entry.kind = "editor";
  entry.last_error_ms = now_ms;
  entry.last_error_reason = std::string(reason);
}

void WatchdogState::simulate_stall(std::string_view label, std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  WatchdogWindowState& entry = entry_of(windows_, label, "editor", now_ms);
  entry.kind = "editor";
  // The times are unsigned: at now = 5,000 a plain subtraction would wrap to a huge heartbeat, so
  // it becomes 0. At 1,010,000 it gives 1,004,000.
  entry.last_heartbeat_ms = now_ms > kSimulatedStallLagMs ? now_ms - kSimulatedStallLagMs : 0;
  entry.last_error_ms = now_ms;
  entry.last_error_reason = std::string(kManualStallReason);
  // An earlier report would otherwise hold the simulated stall back for up to 300,000 ms.
  entry.last_stall_report_ms = 0;
  // Under the registry lock: the ring's lock nests inside it, and a native line never marks.
  write_native_log_line("warn", label, "Manual watchdog stall test requested");
}

void WatchdogState::register_editor(std::string_view label, std::optional<std::string> url,
                                    std::optional<std::string> title, std::uint64_t now_ms) {
  if (is_render_window_label(label)) return;
  std::lock_guard lock(mutex_);
  WatchdogWindowState& entry = entry_of(windows_, label, "editor", now_ms);
  entry.kind = "editor";
  entry.url = std::move(url);
  if (title) entry.title = std::move(title);
  // Only the heartbeat is renewed; an error or a stall report already on the entry stays.
  entry.last_heartbeat_ms = now_ms;
}

// Changes existing entries only and replaces any earlier error, with the caller's time rather than
// the current one.
void WatchdogState::mark_editors(std::string_view reason, std::uint64_t time_ms) {
  std::lock_guard lock(mutex_);
  for (auto& [label, window] : windows_) {
    if (window.kind != "editor" || is_render_window_label(label)) continue;
    window.last_error_reason = std::string(reason);
    window.last_error_ms = time_ms;
  }
}

void WatchdogState::reset_heartbeats(std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  // Errors are left in place. They lose their effect when the new heartbeat is more than 1,000 ms
  // after them: a reset at 1,006,000 outdates a note from 1,004,000, but not one from 1,005,500.
  for (auto& [label, window] : windows_) window.last_heartbeat_ms = now_ms;
}

void WatchdogState::mark_reported(std::string_view label, std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  // A window unregistered in the meantime is not created again.
  if (auto it = windows_.find(label); it != windows_.end()) it->second.last_stall_report_ms = now_ms;
}

void WatchdogState::unregister(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

WatchdogState& watchdog_state() {
  static WatchdogState* state = new WatchdogState();  // never destroyed: loggers run during exit
  return *state;
}

// A plain prefix test: "render-window" and "render-window-1" both match.
bool is_render_window_label(std::string_view label) { return label.starts_with("render-window"); }

bool is_fatal_watchdog_reason(std::string_view reason) {
  // Built once, on the first call, from the logger's own source name, so the marks follow that
  // name if it changes.
  static const std::string kCoreError = fmt::format("{}-error", kCoreLogSource);
  static const std::string kCorePanic = fmt::format("{}-panic", kCoreLogSource);
  static constexpr std::string_view kPageReasons[] = {"react-error", "browser-error", "webgl-context-lost",
                                                      "unhandled-rejection", "webgpu-context-lost", kManualStallReason};
  if (reason == kCoreError || reason == kCorePanic) return true;
  for (std::string_view fatal : kPageReasons) {
    if (reason == fatal) return true;
  }
  return false;
}

void record_watchdog_heartbeat(std::string_view label, std::string_view kind, std::optional<std::string> url,
                               std::optional<std::string> title, std::uint64_t now_ms) {
  watchdog_state().heartbeat(label, kind, std::move(url), std::move(title), now_ms);
}

void note_watchdog_error(std::string_view label, std::string_view reason, std::uint64_t now_ms) {
  // note_error does not check the reason itself. Stopping here also keeps a harmless reason from
  // overwriting an earlier fatal one.
  if (!is_fatal_watchdog_reason(reason)) {
    write_native_log_line("info", label, fmt::format("Ignored non-fatal watchdog authorization request (reason={})", reason));
    return;
  }
  watchdog_state().note_error(label, reason, now_ms);
  // After the registry lock is released.
  write_native_log_line("info", label, fmt::format("Marked watchdog error (reason={})", reason));
}

std::expected<void, std::string> simulate_watchdog_stall(std::string_view label, std::uint64_t now_ms) {
  // simulate_stall would create an entry for such a label, so the refusal has to come first.
  if (is_render_window_label(label)) {
    return std::unexpected(std::string("Refusing to simulate watchdog stall for a render window"));
  }
  watchdog_state().simulate_stall(label, now_ms);
  return {};
}

void register_editor_watchdog(std::string_view label, std::optional<std::string> url,
                              std::optional<std::string> title, std::uint64_t now_ms) {
  watchdog_state().register_editor(label, std::move(url), std::move(title), now_ms);
}

void unregister_crash_watchdog(std::string_view label) { watchdog_state().unregister(label); }

void mark_watched_editors(std::string_view reason, std::uint64_t time_ms) {
  watchdog_state().mark_editors(reason, time_ms);
}

}  // namespace fw::diagnostics
