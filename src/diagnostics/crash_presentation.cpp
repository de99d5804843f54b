/*
 * Decides whether an unresponsive window gets a crash report and carries it through. An active
 * render window stops it; otherwise the text is built, saved as a snapshot and as the pending
 * recovery record, and only then may an alert ask the user. One process-wide flag admits a single
 * alert at a time, and the answer clears it before restarting or exiting. A separate map behind a
 * mutex holds reports to be fetched by window label.
 */
#include "diagnostics/crash_presentation.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/utf8.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/native_log.h"
#include "diagnostics/watchdog_state.h"

namespace fw::diagnostics {
namespace {

// An unknown lag reads as 0 in the alert and the log; the saved record keeps it as absent.
std::string lag_text(std::optional<std::int64_t> lag) { return std::to_string(lag.value_or(0)); }

}  // namespace

void PendingCrashReports::insert(std::string label, PendingCrashReport report) {
  std::lock_guard lock(mutex_);
  reports_.insert_or_assign(std::move(label), std::move(report));
}

// Answers a copy made under the lock, so the caller holds nothing that a later insert or remove on
// another thread could change.
std::optional<PendingCrashReport> PendingCrashReports::get(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = reports_.find(label);
  if (it == reports_.end()) return std::nullopt;
  return it->second;
}

void PendingCrashReports::remove(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = reports_.find(label); it != reports_.end()) reports_.erase(it);
}

PendingCrashReports& pending_crash_reports() {
  static PendingCrashReports reports;
  return reports;
}

json::OrderedValue get_pending_crash_report(std::string_view report_window_label) {
  auto report = pending_crash_reports().get(report_window_label);
  if (!report) return nullptr;
  return pending_crash_report_json(*report);
}

std::atomic<bool>& crash_alert_visible() {
  static std::atomic<bool> visible{false};
  return visible;
}

// A negative time is raised to 0, so -5 ends the label in "-0". The target "my editor.2" at
// 1700000000000 gives "crash-report-my_editor_2-1700000000000".
std::string crash_report_label(std::string_view target, std::int64_t now_ms) {
  return fmt::format("crash-report-{}-{}", sanitize_label(target), std::max<std::int64_t>(now_ms, 0));
}

std::string recovery_alert_message(std::string_view target, std::string_view reason,
                                   std::optional<std::int64_t> lag, const std::optional<std::string>& report_path,
                                   bool copied) {
  const std::string lines[] = {
      "Framewell detected that the editor became unresponsive.",
      "",
      fmt::format("Window: {}", target),
      fmt::format("Reason: {}", reason),
      fmt::format("Lag: {} ms", lag_text(lag)),
      "",
      "A recovery report has been saved here:",
      report_path ? *report_path : "(failed to write report file)",
      "",
      fmt::format("Report file: {}", report_path ? "saved" : "not written"),
      fmt::format("Clipboard: {}", copied ? "report copied" : "copy failed; use the saved report file"),
      "",
      "Restarting Framewell will reopen the last editor in a fresh app process. Exit will close Framewell and "
      "leave the report saved.",
  };
  std::string message;
  for (const std::string& line : lines) {
    // Comparing addresses finds the first element, so feeds stand only between lines and none ends
    // the message. Empty strings in the list become blank lines.
    if (&line != &lines[0]) message += '\n';
    message += line;
  }
  return message;
}

bool present_crash_report(const CrashPresentationHost& host, std::string_view target, std::string_view reason,
                          std::optional<std::int64_t> lag) {
  const auto labels = host.open_window_labels();
  // Comes before anything is closed, written or copied, so a suppressed report leaves nothing but
  // its log line.
  if (is_render_window_label(target) ||
      std::any_of(labels.begin(), labels.end(), [](const std::string& l) { return is_render_window_label(l); })) {
    write_native_log_line("info", target, "Suppressed crash report while render window is active");
    return false;
  }
  host.close_crash_report_windows();
  const std::string report_label = crash_report_label(target, host.now_ms());
  write_native_log_line("warn", target,
                        fmt::format("Opening crash report window (reason={}, lag_ms={})", reason, lag_text(lag)));
  auto built = host.build_report_text(target, reason, lag);
  // A failed build still yields a text, which is then saved and copied like a real report.
  const std::string text = built ? std::move(*built)
                                 : fmt::format("Framewell recovery report\n{}\n\nFailed to build report: {}\n",
                                               std::string(25, '='), built.error());
  std::optional<std::string> report_path;
  // A failed write leaves the path empty and does not stop the presentation; the alert then says
  // that no file was written.
  if (auto path = write_crash_report_snapshot(report_label, text)) report_path = utf8::lossy(path->string());
  PersistedCrashRecovery recovery;
  recovery.report_label = report_label;
  PendingCrashReport& report = recovery.report;
  report.target_window_label = std::string(target);
  report.reason = std::string(reason);
  report.lag_ms = lag;
  report.report_text = text;
  report.report_path = report_path;
  report.editor_payload = host.editor_payload(target).value_or(nullptr);
  report.editor_title = host.editor_title(target);
  // The clock is read a second time, so this may be later than the time in the label.
  report.created_at_ms = host.now_ms();
  // Saved before any alert is shown, so the record is there for the next launch even if nobody
  // answers.
  persist_pending_crash_recovery(recovery);

  // Tested before the flag is touched: no alert appears here, so no answer would come to clear it.
  if (host.background_agent()) {
    write_native_log_line("warn", report_label,
                          "Background agent saved crash recovery without presenting a native dialog");
  } else if (crash_alert_visible().exchange(true)) {
    // The exchange reads and sets the flag in one step, so of two threads arriving together only
    // one shows an alert. This report's files have been saved by now.
    write_native_log_line("info", report_label, "Suppressed duplicate crash recovery alert (one already visible)");
  } else {
    // Copied first because the alert's message states whether it worked.
    const bool copied = host.copy_to_clipboard(text);
    RecoveryAlert alert{"Framewell Recovery", recovery_alert_message(target, reason, lag, report_path, copied),
                        report_label};
    // The host and label are captured by copy, since the answer arrives on another thread,
    // possibly after this function has returned.
    host.show_alert(std::move(alert), [host, report_label](bool restart) {
      handle_native_recovery_alert_answer(host, report_label, restart);
    });
  }
  write_native_log_line("warn", target,
                        fmt::format("Opened native crash recovery fallback (reason={}, lag_ms={})", reason, lag_text(lag)));
  return true;
}

void handle_native_recovery_alert_answer(const CrashPresentationHost& host, const std::string& report_label,
                                         bool restart) {
  crash_alert_visible().store(false);
  if (restart) {
    write_native_log_line("info", report_label, "Restart requested from native crash recovery alert");
    host.restart_app();
    return;
  }
  write_native_log_line("info", report_label, "Exit requested from native crash recovery alert");
  // Goes by label, so a newer report that has since replaced the pending record is kept.
  clear_pending_crash_recovery(report_label);
  host.exit_app();
}

}  // namespace fw::diagnostics
