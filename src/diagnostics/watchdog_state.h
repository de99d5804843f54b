// The crash watchdog's record of the watched windows: one process-wide map keyed by window label,
// behind its own mutex. Any thread may use it; hold the lock only for the map work itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fw::diagnostics {

struct WatchdogWindowState {
  std::string label;
  std::string kind;  // "editor" for editor windows
  std::optional<std::string> last_error_reason;
  std::optional<std::uint64_t> last_error_ms;  // Unix ms
  std::optional<std::string> url;              // the page the window was built with
  std::optional<std::string> title;
  std::uint64_t registered_ms = 0;       // Unix ms when the window was first registered
  std::uint64_t last_heartbeat_ms = 0;   // Unix ms of the last sign of life
};

class WatchdogState {
 public:
  // Runs `f(map)` under the lock and answers its result.
  template <class F>
  auto with_windows(F&& f) {
    std::lock_guard lock(mutex_);
    return f(windows_);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, WatchdogWindowState, std::less<>> windows_;
};

// The process-wide instance, created on first use.
WatchdogState& watchdog_state();

// Stops watching `label`: its state is removed, so no stall of it is reported any more.
void unregister_crash_watchdog(std::string_view label);

// Gives every watched window of kind "editor" whose label does not begin with "render-window" the
// reason and the time as its last error. Used by the native log for fatal lines of the core.
void mark_watched_editors(std::string_view reason, std::uint64_t time_ms);

}  // namespace fw::diagnostics
