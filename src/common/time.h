// Wall-clock times as Unix milliseconds and their UTC texts. Every function is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw::time {

// Milliseconds since the Unix epoch from the system clock; 0 when the clock reads earlier.
std::uint64_t now_unix_ms();

// The monotonic instant at which the wall clock will read (or read) `epoch_ms`: monotonic now plus
// the distance from the wall clock's now; it may lie in the past. The second form takes both
// readings, for tests.
std::chrono::steady_clock::time_point epoch_ms_to_instant(std::uint64_t epoch_ms);
std::chrono::steady_clock::time_point epoch_ms_to_instant(std::uint64_t epoch_ms, std::uint64_t now_epoch_ms,
                                                          std::chrono::steady_clock::time_point monotonic_now);

// A calendar time in UTC. Years 0..9999 only (four digits); `millisecond` is 0..999.
struct UtcTime {
  int year, month, day, hour, minute, second, millisecond;
};

// Splits `unix_ms` (negative before the epoch) into UTC fields; empty outside years 0..9999.
std::optional<UtcTime> to_utc(std::int64_t unix_ms);

// RFC 3339 in UTC with the offset "+00:00": "2026-12-14T14:14:04.123+00:00", the fraction of exactly
// three digits present only when the milliseconds are not zero. Empty outside years 0..9999.
std::optional<std::string> format_rfc3339_utc(std::int64_t unix_ms);

// strftime-like text of the UTC time, for names such as "%Y-%m-%d %H-%M-%S". Supports %Y %m %d %H %M
// %S and %%; any other character is copied. Empty outside years 0..9999.
std::optional<std::string> format_utc(std::int64_t unix_ms, std::string_view pattern);

}  // namespace fw::time
