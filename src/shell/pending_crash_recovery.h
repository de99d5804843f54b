// The least of the pending crash recovery store that `exit_framewell_after_crash` uses: the file
// "pending-recovery.json" in the "Crash Reports" folder beside the native log. The diagnostics
// subsystem owns the full record; here the report stays a JSON value. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"

namespace fw::shell {

struct PendingCrashRecovery {
  std::string report_label;  // "reportLabel": the crash-report window's label
  json::Value report;        // "report": the PendingCrashReport
};

// "<native log folder>/Crash Reports/pending-recovery.json".
std::filesystem::path pending_crash_recovery_path();

// The stored recovery; nothing when the file is missing, and nothing after logging
// "Failed to parse pending crash recovery: <cause>" when it cannot be read as one.
std::optional<PendingCrashRecovery> read_pending_crash_recovery(const std::filesystem::path& file);
std::optional<PendingCrashRecovery> read_pending_crash_recovery();

// Deletes the file when its reportLabel equals `report_label`.
void clear_pending_crash_recovery(const std::filesystem::path& file, const std::string& report_label);
void clear_pending_crash_recovery(const std::string& report_label);

}  // namespace fw::shell
