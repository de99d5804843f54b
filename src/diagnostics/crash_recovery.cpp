#include "diagnostics/crash_recovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "common/percent_coding.h"
#include "diagnostics/crash_presentation.h"
#include "diagnostics/native_log.h"
#include "diagnostics/watchdog_loop.h"

namespace fw::diagnostics {
namespace {

// What the timers of one recovery share.
struct Recovery {
  CrashRecoveryHost host;
  std::string report_label;
  PendingCrashReport report;
  std::string editor_label;      // the reopened editor; empty without a payload
  std::int64_t start_ms = 0;     // the wait's start
  std::int64_t alive_from_ms = 0;  // a heartbeat at or after this counts as the editor's
};

void open_window_after(const std::shared_ptr<Recovery>& recovery, std::string_view failure) {
  auto opened = open_crash_recovery_window(recovery->host, recovery->report_label, std::move(recovery->report));
  if (!opened) write_native_log_line("error", recovery->report_label, fmt::format("{}{}", failure, opened.error()));
}

void open_recovery_after_editor_reopen(const std::shared_ptr<Recovery>& recovery) {
  open_window_after(recovery, "Failed to open recovery after editor reopen: ");
}

bool reopened_editor_alive(const Recovery& recovery) {
  const auto beat = recovery.host.last_heartbeat(recovery.editor_label);
  return beat && signed_ms(*beat) >= recovery.alive_from_ms;
}

// One poll every 250 ms until the editor is alive (then 500 ms more) or 15000 ms have passed.
void poll_reopened_editor(std::shared_ptr<Recovery> recovery) {
  recovery->host.run_after(kEditorAlivePoll, [recovery] {
    if (reopened_editor_alive(*recovery)) {
      recovery->host.run_after(kEditorAliveSettle, [recovery] { open_recovery_after_editor_reopen(recovery); });
      return;
    }
    if (saturating_diff(recovery->host.now_ms(), recovery->start_ms) >= kEditorAliveLimit.count()) {
      open_recovery_after_editor_reopen(recovery);
      return;
    }
    poll_reopened_editor(recovery);
  });
}

}  // namespace

std::string crash_recovery_page_url(const PendingCrashReport& report) {
  return fmt::format("crash-report.html?target={}&reason={}&lagMs={}", percent_encode_component(report.target_window_label),
                     percent_encode_component(report.reason), report.lag_ms.value_or(0));
}

void resume_pending_crash_recovery(const CrashRecoveryHost& host) {
  auto pending = read_pending_crash_recovery();
  if (!pending) return;
  auto recovery = std::make_shared<Recovery>();
  recovery->host = host;
  recovery->report_label = std::move(pending->report_label);
  recovery->report = std::move(pending->report);
  const std::string& report_label = recovery->report_label;
  write_native_log_line("info", report_label, "Restoring editor after crash restart");

  if (recovery->report.editor_payload.is_null()) {
    write_native_log_line("error", report_label, "Cannot restore editor after crash restart: no saved editor payload");
    host.run_after(kRecoveryWindowDelay,
                   [recovery] { open_window_after(recovery, "Failed to open delayed crash recovery window: "); });
    return;
  }
  auto opened = host.open_editor(recovery->report.editor_payload, recovery->report.editor_title);
  if (!opened) {
    // The file stays, so the next launch tries again.
    write_native_log_line("error", report_label, "Failed to restore editor after crash restart: " + opened.error());
    return;
  }
  write_native_log_line("info", *opened, "Restored editor after crash restart");
  recovery->editor_label = std::move(*opened);
  recovery->start_ms = std::max<std::int64_t>(host.now_ms(), 0);
  // The registration's own heartbeat, made moments ago and perhaps in this very millisecond, is no
  // sign of a live page: only a later one counts.
  const auto registered = host.last_heartbeat(recovery->editor_label);
  const std::int64_t beat = registered ? signed_ms(*registered) : 0;
  recovery->alive_from_ms = std::max(recovery->start_ms, beat < INT64_MAX ? beat + 1 : beat);
  poll_reopened_editor(std::move(recovery));
}

std::expected<bool, std::string> open_crash_recovery_window(const CrashRecoveryHost& host,
                                                            const std::string& report_label,
                                                            PendingCrashReport report) {
  if (host.background_agent()) {
    write_native_log_line("warn", report_label,
                          "Background agent retained crash recovery for a later interactive launch without presenting UI");
    return false;
  }
  host.close_crash_report_windows();
  const std::string url = crash_recovery_page_url(report);
  pending_crash_reports().insert(report_label, std::move(report));
  auto created = host.create_window(report_label, url, [report_label] {
    pending_crash_reports().remove(report_label);
    clear_pending_crash_recovery(report_label);
  });
  if (!created) {
    pending_crash_reports().remove(report_label);
    return std::unexpected("Failed to create crash report recovery window: " + created.error());
  }
  host.show_and_focus(report_label);
  // From here on the report lives in the window only; a later launch does not resume it again.
  clear_pending_crash_recovery(report_label);
  write_native_log_line("info", report_label, "Opened crash recovery WebView");
  return true;
}

}  // namespace fw::diagnostics
