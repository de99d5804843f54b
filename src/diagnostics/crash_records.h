// The crash report records: a `PendingCrashReport`, the `PersistedCrashRecovery` that
// "pending-recovery.json" holds for the next launch, their strict JSON reader and pretty writer, and
// the files of the "Crash Reports" folder (created 0700, files 0600, each written atomically).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::diagnostics {

struct PendingCrashReport {
  std::string target_window_label;
  std::string reason;
  std::optional<std::int64_t> lag_ms;
  std::string report_text;
  std::optional<std::string> report_path;
  json::Value editor_payload;  // null: none
  std::optional<std::string> editor_title;
  std::int64_t created_at_ms = 0;
};

struct PersistedCrashRecovery {
  std::string report_label;
  PendingCrashReport report;
};

// The report's JSON form: every key in table order, absent values as null.
json::OrderedValue pending_crash_report_json(const PendingCrashReport& report);
// The bytes of "pending-recovery.json": two-space pretty, no final line feed.
std::string write_persisted_crash_recovery(const PersistedCrashRecovery& recovery);
// The strict reader: object or array form, unknown keys skipped, duplicate keys refused, i64 integers;
// error texts end with ": line <l>, column <c>".
std::expected<PersistedCrashRecovery, std::string> read_persisted_crash_recovery(std::string_view bytes);

// "<Crash Reports>/pending-recovery.json".
std::filesystem::path pending_crash_recovery_path();

// Creates the "Crash Reports" folder (0700; missing parents with default permissions).
std::expected<void, std::string> create_crash_reports_dir();

// Writes "<sanitized label>.txt" (0600) and answers its path; nothing when the folder or the file
// was not written (the latter logged as "Failed to write crash report snapshot: <cause>").
std::optional<std::filesystem::path> write_crash_report_snapshot(std::string_view label, std::string_view text);

// Writes "pending-recovery.json" for `report_label`, logging its failures under that label.
void persist_pending_crash_recovery(const PersistedCrashRecovery& recovery);

// The stored recovery; nothing when the file cannot be read, and nothing after logging
// "Failed to parse pending crash recovery: <cause>" (native, error) when it does not read as one.
std::optional<PersistedCrashRecovery> read_pending_crash_recovery();

// Deletes "pending-recovery.json" only when it reads and its reportLabel is `report_label`. Silent.
void clear_pending_crash_recovery(std::string_view report_label);

}  // namespace fw::diagnostics
