/*
 * Reads a crash recovery record from a JSON file and deletes that file on request. Both operations
 * go through load(), whose nested result keeps a file that cannot be opened apart from one that
 * holds no valid record: reading logs the second case, clearing stays silent in both. Nothing is
 * cached, so each call sees the file as it is then.
 */
#include "shell/pending_crash_recovery.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "common/record_reader.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/native_log.h"

namespace fw::shell {
namespace {

namespace fs = std::filesystem;

std::expected<PendingCrashRecovery, std::string> parse_recovery(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  using R = PendingCrashRecovery;
  // Built on the first call and reused. Unknown keys are ignored, so a fuller record still reads
  // as long as both keys below are present.
  static const json::RecordReader<R> reader =
      json::RecordReader<R>("PersistedCrashRecovery", json::UnknownKeys::Ignore)
          .required("reportLabel", &R::report_label)
          .required("report", &R::report);
  return reader.read(*value);
}

// Missing or unreadable file: nothing. Read but not a recovery record: the cause.
std::optional<std::expected<PendingCrashRecovery, std::string>> load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return parse_recovery(text);
}

}  // namespace

fs::path pending_crash_recovery_path() {
  return diagnostics::crash_reports_dir() / "pending-recovery.json";
}

std::optional<PendingCrashRecovery> read_pending_crash_recovery(const fs::path& file) {
  auto loaded = load(file);
  if (!loaded) return std::nullopt;
  if (!*loaded) {
    write_log_line(kCoreLogSource, "warn", std::nullopt,
                   fmt::format("Failed to parse pending crash recovery: {}", loaded->error()));
    return std::nullopt;
  }
  return std::move(**loaded);
}

std::optional<PendingCrashRecovery> read_pending_crash_recovery() {
  return read_pending_crash_recovery(pending_crash_recovery_path());
}

void clear_pending_crash_recovery(const fs::path& file, const std::string& report_label) {
  auto loaded = load(file);
  // A file that cannot be parsed, or that carries another report's label, stays in place.
  if (!loaded || !*loaded || (*loaded)->report_label != report_label) return;
  // The error_code overload keeps a failed removal from throwing; the file then simply remains.
  std::error_code ignored;
  fs::remove(file, ignored);
}

void clear_pending_crash_recovery(const std::string& report_label) {
  clear_pending_crash_recovery(pending_crash_recovery_path(), report_label);
}

}  // namespace fw::shell
