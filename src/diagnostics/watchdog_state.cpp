#include "diagnostics/watchdog_state.h"

namespace fw::diagnostics {

WatchdogState& watchdog_state() {
  static WatchdogState* state = new WatchdogState();  // never destroyed: loggers run during exit
  return *state;
}

void unregister_crash_watchdog(std::string_view label) {
  watchdog_state().with_windows([&](auto& windows) {
    if (auto it = windows.find(label); it != windows.end()) windows.erase(it);
  });
}

void mark_watched_editors(std::string_view reason, std::uint64_t time_ms) {
  watchdog_state().with_windows([&](auto& windows) {
    for (auto& [label, window] : windows) {
      if (window.kind != "editor" || label.starts_with("render-window")) continue;
      window.last_error_reason = std::string(reason);
      window.last_error_ms = time_ms;
    }
  });
}

}  // namespace fw::diagnostics
