// The crash watchdog's record of the watched windows: one process-wide map keyed by window label,
// behind its own mutex. Any thread may use it; hold the lock only for the map work itself. Lock order:
// this lock may be held while the recent-log ring's lock is taken, never the other way round.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fw::diagnostics {

// Times are Unix ms.
struct WatchdogWindowState {
  std::string label;
  std::string kind;  // only "editor" entries are watched for stalls
  std::optional<std::string> last_error_reason;  // written together with last_error_ms
  std::optional<std::uint64_t> last_error_ms;
  std::optional<std::string> url;  // the page address last reported
  std::optional<std::string> title;
  std::uint64_t registered_ms = 0;      // when the entry was created; never changed
  std::uint64_t last_heartbeat_ms = 0;  // the last heartbeat, or the last reset by the watchdog loop
  std::uint64_t last_stall_report_ms = 0;  // 0 = never reported
};

// Every writer of the registry is one method; each takes the lock for its map work only.
class WatchdogState {
 public:
  // Runs `f(map)` under the lock and answers its result.
  template <class F>
  auto with_windows(F&& f) {
    std::lock_guard lock(mutex_);
    return f(windows_);
  }

  // A page's heartbeat: kind := `kind`, url := `url` (absent clears), title := `title` when given,
  // heartbeat := now; a new entry is registered now. Render windows and the kind "render" store
  // nothing.
  void heartbeat(std::string_view label, std::string_view kind, std::optional<std::string> url,
                 std::optional<std::string> title, std::uint64_t now_ms);
  // A fatal note: kind := "editor", error := (now, reason); a new entry is registered now with no url
  // or title. Render windows store nothing. The caller has checked that the reason is fatal.
  void note_error(std::string_view label, std::string_view reason, std::uint64_t now_ms);
  // kind := "editor", heartbeat := now − 6000, error := (now, "manual-watchdog-test"), no stall
  // report; logs "Manual watchdog stall test requested" under the lock. The caller refuses render
  // windows.
  void simulate_stall(std::string_view label, std::uint64_t now_ms);
  // The editor window builder's registration: as a heartbeat of kind "editor".
  void register_editor(std::string_view label, std::optional<std::string> url, std::optional<std::string> title,
                       std::uint64_t now_ms);
  // The logger's mark: error := (time, reason) on every "editor" entry but render windows.
  void mark_editors(std::string_view reason, std::uint64_t time_ms);
  // The watchdog loop's reset: heartbeat := now on every entry.
  void reset_heartbeats(std::uint64_t now_ms);
  // The watchdog loop's report of `label`: stall report := now.
  void mark_reported(std::string_view label, std::uint64_t now_ms);
  void unregister(std::string_view label);

 private:
  std::mutex mutex_;
  std::map<std::string, WatchdogWindowState, std::less<>> windows_;
};

// The process-wide instance, created on first use.
WatchdogState& watchdog_state();

// A label of at least 13 characters whose first 13 are "render-window". Such windows are never
// registered.
bool is_render_window_label(std::string_view label);

// True for exactly the fatal reasons, byte for byte. The native logger's marks ("<core source>-error",
// "<core source>-panic") are among them.
bool is_fatal_watchdog_reason(std::string_view reason);

// The commands' bodies over the process-wide instance.
void record_watchdog_heartbeat(std::string_view label, std::string_view kind, std::optional<std::string> url,
                               std::optional<std::string> title, std::uint64_t now_ms);

// A page's fatal-error note. A reason that is not fatal is only logged ("Ignored non-fatal …");
// otherwise the entry (created when missing) gets kind "editor" and the error, and "Marked watchdog
// error (reason=…)" is logged after the lock is released (also for render windows, which store nothing).
void note_watchdog_error(std::string_view label, std::string_view reason, std::uint64_t now_ms);

// Makes `label` look stalled after a fatal error: heartbeat 6000 ms back, error
// "manual-watchdog-test", no stall report yet. Refuses render windows.
std::expected<void, std::string> simulate_watchdog_stall(std::string_view label, std::uint64_t now_ms);

void register_editor_watchdog(std::string_view label, std::optional<std::string> url,
                              std::optional<std::string> title, std::uint64_t now_ms);

// Stops watching `label`: its state is removed, so no stall of it is reported any more.
void unregister_crash_watchdog(std::string_view label);

// Gives every watched window of kind "editor" whose label does not begin with "render-window" the
// reason and the time as its last error. Used by the native log for fatal lines of the core.
void mark_watched_editors(std::string_view reason, std::uint64_t time_ms);

}  // namespace fw::diagnostics
