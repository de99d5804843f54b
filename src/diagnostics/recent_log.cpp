/*
 * Holds the latest log entries in one process-wide deque behind a mutex; appending trims the
 * front, and reading hands out a copy.
 */
#include "diagnostics/recent_log.h"

#include <deque>
#include <mutex>

namespace fw::diagnostics {
namespace {

struct RecentLog {
  std::mutex mutex;
  std::deque<CrashLogEntry> entries;
};

RecentLog& recent_log() {
  static RecentLog* RECENT_LOG_ENTRIES = new RecentLog();  // never destroyed: loggers run during exit
  return *RECENT_LOG_ENTRIES;
}

}  // namespace

void append_recent_log_entry(CrashLogEntry entry) {
  auto& log = recent_log();
  std::lock_guard lock(log.mutex);
  // Adding and trimming happen under one lock, so no reader sees more than 500 entries.
  log.entries.push_back(std::move(entry));
  while (log.entries.size() > kRecentLogCapacity) log.entries.pop_front();
}

std::vector<CrashLogEntry> recent_log_entries() {
  auto& log = recent_log();
  std::lock_guard lock(log.mutex);
  return {log.entries.begin(), log.entries.end()};
}

}  // namespace fw::diagnostics
