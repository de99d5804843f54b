// The native log: one plain-text file that every subsystem appends lines to, plus the recent-log ring.
//
// Line format (one call = one appending write):
//   "[<time>] [<source>] [<level>] [<window label>] <message>\n"   (the label part only with a label)
// with <time> from format_log_timestamp. Every call opens, writes and closes the file, so any thread
// may log at any time; nothing here fails towards the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// The source word of lines that the core writes itself. Its fatal marks are "core-error" and
// "core-panic".
inline constexpr std::string_view kCoreLogSource = "core";

// "<state_dir>/Framewell/framewell-native.log"; without a state folder the cache folder, else the
// temporary folder, is the base. Recomputed on every call.
std::filesystem::path native_log_path();

// The log path published by start-up for the crash-report builder; empty before start-up.
std::optional<std::filesystem::path> published_native_log_path();
void publish_native_log_path(std::filesystem::path path);

// "2026-12-14T14:14:04.123+00:00" (UTC, ".mmm" only when the milliseconds are not zero); the decimal
// millisecond count for times outside years 0..9999.
std::string format_log_timestamp(std::int64_t time_ms);

// Appends one line to the ring and to the file. A line of source kCoreLogSource with level "error"
// or "panic" also marks the watched editor windows with "core-<level>".
void write_log_line(std::string_view source, std::string_view level,
                    std::optional<std::string_view> window_label, std::string_view message);

// write_log_line with source "native".
void write_native_log_line(std::string_view level, std::optional<std::string_view> window_label,
                           std::string_view message);

}  // namespace fw
