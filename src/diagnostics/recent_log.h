// The ring of the 500 most recent log entries that crash reports quote. Process-wide, behind its own
// mutex; any thread may append or copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fw::diagnostics {

inline constexpr std::size_t kRecentLogCapacity = 500;

struct CrashLogEntry {
  std::string source;  // "native", "core", "browser" or a caller's own
  std::string level;   // "info", "warn", "error", "panic"
  std::string message;  // may contain line feeds
  std::optional<std::string> window_label;
  std::uint64_t time_ms = 0;  // Unix ms
};

// Appends a copy; the oldest entries fall out beyond kRecentLogCapacity.
void append_recent_log_entry(CrashLogEntry entry);

// A copy of all entries, oldest first.
std::vector<CrashLogEntry> recent_log_entries();

}  // namespace fw::diagnostics
