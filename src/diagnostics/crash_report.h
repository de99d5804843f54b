// The crash report: one plain text a user can read and send, about a window that stalled or failed,
// the machine, the watchdog, the recent logs, WebKit's crash files and the end of the native log;
// redacted before it is returned. Also the "Crash Reports" folder and the label rule of its files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/system_diagnostics.h"

namespace fw::diagnostics {

// What a report is built from besides the process-wide ring and watchdog registry.
struct ReportInputs {
  std::string target_window_label;
  std::optional<std::string> reason;
  std::optional<std::int64_t> lag_ms;
  std::uint64_t now_ms = 0;
  std::string architecture;                // as `get_arch` answers it
  SystemFacts facts;                       // window_labels are the shell's open windows
  std::optional<std::filesystem::path> diagnostic_reports_dir;  // WebKit crash files; none: left out
  std::filesystem::path native_log;
  std::string home;                        // redacted to "~"; empty: none
  std::vector<std::string> project_prefixes;  // bundle names after these are redacted
};

// The whole redacted text. The ring and the registry are copied one lock at a time.
std::string build_crash_report_text(const ReportInputs& inputs);

// "<native log folder>/Crash Reports"; computes only, creates nothing.
std::filesystem::path crash_reports_dir();

// Each character but "-", ASCII digits and ASCII letters becomes one "_" (per Unicode character).
std::string sanitize_label(std::string_view label);

}  // namespace fw::diagnostics
