// Presenting a crash report for a frozen window that is not recovered in place: the report text, its
// snapshot, "pending-recovery.json" for the next launch, and one native recovery alert at a time that
// offers "Restart Framewell" or "Exit". Also the pending reports that crash report windows fetch.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "diagnostics/crash_records.h"

namespace fw::diagnostics {

// PENDING_CRASH_REPORTS: crash report window label → report, in memory only.
class PendingCrashReports {
 public:
  void insert(std::string label, PendingCrashReport report);
  std::optional<PendingCrashReport> get(std::string_view label);
  void remove(std::string_view label);

 private:
  std::mutex mutex_;
  std::map<std::string, PendingCrashReport, std::less<>> reports_;
};
PendingCrashReports& pending_crash_reports();

// `get_pending_crash_report`: the report's JSON form, or null.
json::OrderedValue get_pending_crash_report(std::string_view report_window_label);

// CRASH_ALERT_VISIBLE.
std::atomic<bool>& crash_alert_visible();

struct RecoveryAlert {
  std::string title;    // "Framewell Recovery"
  std::string message;  // the 13 lines
  std::string report_label;
};

// What presenting calls out to. `show_alert` presents without blocking and calls `answer` once with
// restart = true only for "Restart Framewell", on a thread of its own.
struct CrashPresentationHost {
  std::function<std::int64_t()> now_ms;
  std::function<std::vector<std::string>()> open_window_labels;
  std::function<void()> close_crash_report_windows;
  std::function<std::expected<std::string, std::string>(std::string_view target, std::string_view reason,
                                                        std::optional<std::int64_t> lag)>
      build_report_text;
  std::function<std::optional<json::Value>(std::string_view label)> editor_payload;
  std::function<std::optional<std::string>(std::string_view label)> editor_title;
  std::function<bool()> background_agent;
  std::function<bool(std::string_view text)> copy_to_clipboard;  // false on any failure
  std::function<void(RecoveryAlert alert, std::function<void(bool restart)> answer)> show_alert;
  std::function<void()> restart_app;
  std::function<void()> exit_app;
};

// "crash-report-<sanitized target>-<now>".
std::string crash_report_label(std::string_view target, std::int64_t now_ms);

// The alert's message lines joined by line feeds.
std::string recovery_alert_message(std::string_view target, std::string_view reason,
                                   std::optional<std::int64_t> lag, const std::optional<std::string>& report_path,
                                   bool copied);

// False when suppressed by a render window; true otherwise. Never waits for the user.
bool present_crash_report(const CrashPresentationHost& host, std::string_view target, std::string_view reason,
                          std::optional<std::int64_t> lag);

// The alert's answer: clears CRASH_ALERT_VISIBLE, then restarts (the pending file kept) or clears the
// pending file of `report_label` and exits.
void handle_native_recovery_alert_answer(const CrashPresentationHost& host, const std::string& report_label,
                                         bool restart);

}  // namespace fw::diagnostics
