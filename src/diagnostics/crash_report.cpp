/*
 * Builds one report string from process-wide state, the caller's inputs and files on disk.
 * build_crash_report_text first copies the log ring and the watchdog map, then lets each section
 * append its raw text in a fixed order, and passes the whole string through the redaction as its
 * last step. A new section therefore has to be appended before that call. The helpers that read
 * files answer trouble with a placeholder or by leaving their part out, so a damaged crash file or
 * an absent log does not stop the report. The two functions at the end only compute a folder and a
 * name.
 */
#include "diagnostics/crash_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "common/json.h"
#include "common/utf8.h"
#include "config/app_identity.h"
#include "diagnostics/native_log.h"
#include "diagnostics/recent_log.h"
#include "diagnostics/report_redaction.h"
#include "diagnostics/watchdog_state.h"

namespace fw::diagnostics {
namespace {

namespace fs = std::filesystem;

// Seconds; a file exactly 900 s old still counts.
constexpr std::int64_t kWebKitReportAgeS = 900;
// Limits the files opened, not the files printed: if the three newest belong to other programs, a
// matching fourth is not looked at.
constexpr std::size_t kWebKitReportsExamined = 3;
constexpr std::size_t kTopFrames = 8;
// The byte limit is applied first, then the line limit to what was read.
constexpr std::uintmax_t kTailBytes = 131072;
constexpr std::size_t kTailLines = 240;

constexpr std::string_view kPrivacyNotice =
    "Framewell does not collect telemetry or tracking data. This report is only shared if you choose to copy and "
    "email it. It contains sanitized system diagnostics, Framewell window labels, watchdog state, browser logs, "
    "and native stdout/stderr logs. Home-directory paths and project bundle names are redacted, and serial "
    "number, hardware UUID, and UDID values are not included. Please review before sending.";

// The underline is counted in bytes, so it matches the visible width only for ASCII titles.
void titled(std::string& out, std::string_view title, char underline) {
  out += title;
  out += '\n';
  out.append(title.size(), underline);
  out += '\n';
}

std::string timestamp(std::uint64_t ms) { return format_log_timestamp(static_cast<std::int64_t>(ms)); }

// None only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A string member, or none.
std::optional<std::string> text_member(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The placeholder stands for an absent key only; a member of whatever type is written as JSON.
std::string compact_or_unavailable(const json::Value& body, const char* key) {
  auto it = body.find(key);
  return it == body.end() ? "(unavailable)" : json::write(json::Value(*it));
}

// One WebKit content-process crash file, or nothing when it does not qualify.
std::optional<std::string> webkit_report_lines(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes || !utf8::is_valid(*bytes)) return std::nullopt;
  // The file is two JSON texts: a header on the first line and the body in all that follows.
  // Without a line feed there is no body, and the file is refused.
  const std::size_t newline = bytes->find('\n');
  if (newline == std::string::npos) return std::nullopt;
  auto header = json::parse(std::string_view(*bytes).substr(0, newline));
  auto body = json::parse(std::string_view(*bytes).substr(newline + 1));
  if (!header || !body || !body->is_object()) return std::nullopt;
  const auto responsible = text_member(*body, "responsibleProc");
  // An optional without a value differs from every string, so a missing or non-string member is
  // refused here too, and the dereference further down has a value.
  if (responsible != "framewell") return std::nullopt;

  std::string out = "File: " + utf8::lossy(file.filename().string()) + "\n";
  std::string captured = "(unknown)";
  // The header's time is used only when the body has no captureTime at all; one that is not a
  // string leaves "(unknown)".
  if (auto it = body->find("captureTime"); it != body->end()) {
    if (it->is_string()) captured = it->get<std::string>();
  } else if (header->is_object()) {
    captured = text_member(*header, "timestamp").value_or("(unknown)");
  }
  out += "Captured: " + captured + "\n";
  std::string pid = "(unknown)";
  // An unsigned value above INT64_MAX would not fit the conversion below, so it stays "(unknown)",
  // as do fractions and strings.
  if (auto it = body->find("pid"); it != body->end() && it->is_number_integer() &&
                                   (it->is_number_unsigned() ? it->get<std::uint64_t>() <= INT64_MAX : true)) {
    pid = std::to_string(it->get<std::int64_t>());
  }
  out += fmt::format("Process: {} pid={} responsible={}\n", text_member(*body, "procName").value_or("(unknown)"), pid,
                     *responsible);
  out += "Exception: " + compact_or_unavailable(*body, "exception") + "\n";
  out += "Termination: " + compact_or_unavailable(*body, "termination") + "\n";
  if (auto threads = body->find("threads"); threads != body->end() && threads->is_array()) {
    const json::Value* chosen = nullptr;
    // The first thread marked as triggered wins; faultingThread is consulted only when none is.
    for (const auto& thread : *threads) {
      if (thread.is_object() && thread.contains("triggered") && thread["triggered"] == true) {
        chosen = &thread;
        break;
      }
    }
    if (!chosen) {
      // The index is checked at both ends before it is used: with 5 threads, 4 is taken, while 5
      // and -1 leave the frames out.
      if (auto index = body->find("faultingThread"); index != body->end() && index->is_number_integer() &&
                                                     index->get<std::int64_t>() >= 0 &&
                                                     index->get<std::int64_t>() < static_cast<std::int64_t>(threads->size())) {
        chosen = &(*threads)[static_cast<std::size_t>(index->get<std::int64_t>())];
      }
    }
    if (chosen && chosen->is_object()) {
      if (auto frames = chosen->find("frames"); frames != chosen->end() && frames->is_array()) {
        out += "Top frames:\n";
        std::size_t n = 0;
        for (const auto& frame : *frames) {
          if (n++ == kTopFrames) break;
          out += "- " + (frame.is_object() ? text_member(frame, "symbol").value_or("(unknown)") : "(unknown)") + "\n";
        }
      }
    }
  }
  out += "\n";
  return out;
}

void webkit_diagnostics(std::string& out, const std::optional<fs::path>& folder, std::uint64_t now_ms) {
  if (!folder) return;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return;
  struct Candidate {
    fs::path path;
    std::int64_t mtime_ns;
  };
  std::vector<Candidate> candidates;
  // Nanoseconds, to match the file times; 1,700,000,000,000 ms becomes 1.7e18, which still fits
  // the signed 64-bit range of about 9.2e18.
  const std::int64_t now_ns = static_cast<std::int64_t>(now_ms) * 1'000'000;
  // A listing error ends the scan, but the candidates found so far are still used.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = utf8::lossy(it->path().filename().string());
    if (!name.starts_with("com.apple.WebKit.WebContent-")) continue;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "ips") continue;
    struct stat info {};
    // An entry that vanished since it was listed is skipped.
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    const std::int64_t mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    // Times in the future are dropped first, which also keeps the age in the second test from
    // being negative.
    if (mtime_ns > now_ns || now_ns - mtime_ns > kWebKitReportAgeS * 1'000'000'000) continue;
    candidates.push_back({it->path(), mtime_ns});
  }
  // Newest first, because only the front of the list is examined.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.mtime_ns > b.mtime_ns; });
  // The heading waits for the first file that qualifies, so no empty section appears.
  bool titled_yet = false;
  for (std::size_t i = 0; i < std::min(candidates.size(), kWebKitReportsExamined); ++i) {
    auto lines = webkit_report_lines(candidates[i].path);
    if (!lines) continue;
    if (!titled_yet) titled(out, "Recent WebKit diagnostics", '-');
    titled_yet = true;
    out += *lines;
  }
}

void native_tail(std::string& out, const fs::path& log) {
  titled(out, "Native stdout/stderr tail", '-');
  // Opened at the end so that the position gives the size; a failed open becomes -1 and shares the
  // branch of an empty file.
  std::ifstream in(log, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0) {
    out += "(native stdout/stderr log unavailable)\n\n";
    return;
  }
  // A log of 200,000 bytes is read from offset 68,928; one of 131,072 bytes or fewer is read
  // whole.
  const std::streamoff from = size > static_cast<std::streamoff>(kTailBytes) ? size - static_cast<std::streamoff>(kTailBytes) : 0;
  in.seekg(from);
  std::string bytes(static_cast<std::size_t>(size - from), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file can shrink after it was measured, so only the bytes really read are kept.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // The cut can fall inside a multi-byte character, so the bytes need not be valid UTF-8. The
  // views in lines point into this string, which must outlive them unchanged.
  const std::string text = utf8::lossy(bytes);
  std::vector<std::string_view> lines;
  // A final line feed adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line(text.data() + at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  // Drops the oldest lines: of 300, the first 60 go. The notice below depends on the byte cut
  // alone.
  if (lines.size() > kTailLines) lines.erase(lines.begin(), lines.end() - kTailLines);
  out += "Path: " + log.string() + "\n";
  if (from > 0) out += "(truncated to recent output)\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  out += "\n\n";
}

}  // namespace

std::string build_crash_report_text(const ReportInputs& inputs) {
  const std::vector<CrashLogEntry> ring = recent_log_entries();
  // Copies the entries out, so the formatting and file reading below work on a snapshot and not
  // inside the callback.
  const auto windows = watchdog_state().with_windows([](auto& map) {
    return std::vector<std::pair<std::string, WatchdogWindowState>>(map.begin(), map.end());
  });

  std::string out;
  titled(out, "Framewell recovery report", '=');
  out += "\n";
  titled(out, "Privacy notice", '-');
  out += kPrivacyNotice;
  out += "\n\n";
  out += "Generated: " + timestamp(inputs.now_ms) + "\n";
  out += fmt::format("App version: {}\n", config::kVersionText);
  out += fmt::format("Platform: linux {}\n", inputs.architecture);
  out += "Reason: " + inputs.reason.value_or("unknown") + "\n";
  out += "Target window: " + inputs.target_window_label + "\n";
  // An absent, zero or negative lag leaves the line out.
  if (inputs.lag_ms && *inputs.lag_ms > 0) out += fmt::format("Heartbeat lag: {}ms\n", *inputs.lag_ms);
  out += "\n";
  out += system_diagnostics_section(inputs.facts);

  titled(out, "Open windows", '-');
  for (const std::string& label : inputs.facts.window_labels) out += "- " + label + "\n";
  out += "\n";

  titled(out, "Watchdog state", '-');
  for (const auto& [label, w] : windows) {
    // Signed, so a heartbeat stamped after now_ms shows as a small negative lag: 1000 minus 1200
    // gives -200.
    const std::int64_t lag = static_cast<std::int64_t>(inputs.now_ms) - static_cast<std::int64_t>(w.last_heartbeat_ms);
    out += fmt::format("- {} kind={} registered={} lastHeartbeat={} lagMs={} lastError={} lastErrorReason={}\n", label,
                       w.kind, timestamp(w.registered_ms), timestamp(w.last_heartbeat_ms), lag,
                       w.last_error_ms ? timestamp(*w.last_error_ms) : "(none)", w.last_error_reason.value_or("(none)"));
    out += "  url=" + w.url.value_or("(none)") + "\n";
  }
  out += "\n";

  titled(out, "Recent logs", '-');
  if (ring.empty()) out += "(no browser/native logs captured yet)\n";
  for (const CrashLogEntry& e : ring) {
    out += fmt::format("[{}] [{}] [{}]", timestamp(e.time_ms), e.source, e.level);
    if (e.window_label) out += " [" + *e.window_label + "]";
    out += " " + e.message + "\n";
  }
  out += "\n";

  webkit_diagnostics(out, inputs.diagnostic_reports_dir, inputs.now_ms);
  native_tail(out, inputs.native_log);
  // The redaction joins the lines again: the text ends with the tail's last line and one line feed.
  return redact_report_text(out, inputs.home, inputs.project_prefixes);
}

// The published log path takes precedence over the computed one. A log path that is a bare file
// name has no folder to sit beside, so the temporary directory serves instead.
fs::path crash_reports_dir() {
  const fs::path log = published_native_log_path().value_or(native_log_path());
  if (!log.has_parent_path()) return fs::temp_directory_path() / "Framewell" / "Crash Reports";
  return log.parent_path() / "Crash Reports";
}

// The result is not unique: "a b" and "a_b" both become "a_b".
std::string sanitize_label(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (std::size_t at = 0; at < label.size();) {
    const unsigned char c = static_cast<unsigned char>(label[at]);
    const bool kept = c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    out.push_back(kept ? static_cast<char>(c) : '_');
    const utf8::Sequence sequence = utf8::sequence_at(label, at);
    // Steps over the whole character, so a two-byte "é" yields one "_". Where length is 0 the step
    // is consumed, which must be at least 1 for the loop to end.
    at += sequence.length ? sequence.length : sequence.consumed;
  }
  return out;
}

}  // namespace fw::diagnostics
