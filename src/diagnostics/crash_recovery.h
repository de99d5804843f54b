// Recovery after a restart: a launch that finds "pending-recovery.json" reopens the frozen editor
// from its payload, waits until the new editor is alive (or 15 s), then opens the crash report
// window ("Framewell Recovery"), which holds the report in memory until it is destroyed. Every wait
// is a timer of the host; nothing here sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "diagnostics/crash_records.h"

namespace fw::diagnostics {

inline constexpr std::chrono::milliseconds kRecoveryWindowDelay{500};  // without a payload
inline constexpr std::chrono::milliseconds kEditorAlivePoll{250};
inline constexpr std::chrono::milliseconds kEditorAliveLimit{15000};
inline constexpr std::chrono::milliseconds kEditorAliveSettle{500};  // after the editor was seen alive

inline constexpr std::string_view kCrashRecoveryTitle = "Framewell Recovery";
inline constexpr double kCrashRecoveryWidth = 460, kCrashRecoveryHeight = 660;        // logical pixels
inline constexpr double kCrashRecoveryMinWidth = 420, kCrashRecoveryMinHeight = 580;  // logical pixels

// What recovery needs of the shell, the editors and the watchdog. The host is copied into the timers,
// so everything its functions reach must live as long as the process.
struct CrashRecoveryHost {
  std::function<bool()> background_agent;
  // `open_next_editor_window` with the payload and the title: the new label or the error. Main thread.
  std::function<std::expected<std::string, std::string>(json::Value payload, std::optional<std::string> title)>
      open_editor;
  // The watched window's last heartbeat (Unix ms), none when it is not watched. Any thread.
  std::function<std::optional<std::uint64_t>(std::string_view label)> last_heartbeat;
  std::function<std::int64_t()> now_ms;  // Unix ms, the clock of the heartbeats
  // Runs `task` once, `delay` from now, off the main thread; returns at once.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> run_after;
  std::function<void()> close_crash_report_windows;
  // Creates the hidden crash report window `label` on the bundle page `url` with the window options
  // above; `on_destroyed` runs on the main thread once the window is destroyed. Error: the cause.
  std::function<std::expected<void, std::string>(const std::string& label, const std::string& url,
                                                 std::function<void()> on_destroyed)>
      create_window;
  std::function<void(const std::string& label)> show_and_focus;  // failures ignored
};

// "crash-report.html?target=<t>&reason=<r>&lagMs=<l>": target and reason percent-encoded, the lag in
// decimal or 0.
std::string crash_recovery_page_url(const PendingCrashReport& report);

// `resume_pending_crash_recovery`: main thread, once in the application setup; returns without
// waiting. Without a file it does nothing; a file that does not parse is logged and left; the editor
// is reopened here and the window opened from the host's timers.
void resume_pending_crash_recovery(const CrashRecoveryHost& host);

// `open_crash_recovery_window`: true when opened, false in background-agent mode (the report is
// dropped and the file kept), or "Failed to create crash report recovery window: <cause>". Once
// open, the report is held under `report_label` until the window's destroyed event, and the file of
// that report is deleted.
std::expected<bool, std::string> open_crash_recovery_window(const CrashRecoveryHost& host,
                                                            const std::string& report_label,
                                                            PendingCrashReport report);

}  // namespace fw::diagnostics
