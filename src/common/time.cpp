/*
 * Converts between Unix milliseconds, the monotonic clock and UTC calendar fields. Both formatters
 * go through to_utc and pass its empty result on, so the year range is decided in one place. The
 * one-argument epoch_ms_to_instant reads the two clocks and leaves the arithmetic to the
 * three-argument form, which depends on its arguments alone. Nothing is kept between calls.
 */
#include "common/time.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace fw::time {

std::uint64_t now_unix_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // Without the clamp a reading before 1970 would wrap to a huge unsigned number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::chrono::steady_clock::time_point epoch_ms_to_instant(std::uint64_t epoch_ms) {
  return epoch_ms_to_instant(epoch_ms, now_unix_ms(), std::chrono::steady_clock::now());
}

std::chrono::steady_clock::time_point epoch_ms_to_instant(std::uint64_t epoch_ms, std::uint64_t now_epoch_ms,
                                                          std::chrono::steady_clock::time_point monotonic_now) {
  // Distances beyond about 292 years cannot be expressed; they stop at a century either way.
  constexpr std::uint64_t kLimitMs = 100ull * 365 * 86'400'000;
  using std::chrono::milliseconds;
  // Comparing first keeps the unsigned subtraction from wrapping: for 999'998'000 against
  // 1'000'000'000 the second return steps back 2000 ms.
  if (epoch_ms >= now_epoch_ms)
    return monotonic_now + milliseconds(static_cast<std::int64_t>(std::min(epoch_ms - now_epoch_ms, kLimitMs)));
  return monotonic_now - milliseconds(static_cast<std::int64_t>(std::min(now_epoch_ms - epoch_ms, kLimitMs)));
}

std::optional<UtcTime> to_utc(std::int64_t unix_ms) {
  using namespace std::chrono;
  // Floor division keeps times before the epoch on the right day and millisecond.
  std::int64_t ms_of_day = unix_ms % 86'400'000;
  std::int64_t days = unix_ms / 86'400'000;
  // For -1 the division yields day 0 and remainder -1; the correction makes that day -1 and
  // 86'399'999 ms, the last millisecond of 1969-12-31.
  if (ms_of_day < 0) {
    ms_of_day += 86'400'000;
    days -= 1;
  }
  // Years 0..9999 lie well inside this day range; reject anything that cannot be one of them early.
  if (days < -800'000 || days > 3'000'000) return std::nullopt;
  year_month_day date{sys_days{std::chrono::days{days}}};
  int year = static_cast<int>(date.year());
  // The early range is coarse: day 3'000'000 falls after year 10000, so the exact test is still
  // needed.
  if (year < 0 || year > 9999) return std::nullopt;
  // With ms_of_day 51'244'123 the divisions give 14 h, 854 % 60 = 14 min, 51'244 % 60 = 4 s and
  // 123 ms.
  return UtcTime{
      .year = year,
      .month = static_cast<int>(static_cast<unsigned>(date.month())),
      .day = static_cast<int>(static_cast<unsigned>(date.day())),
      .hour = static_cast<int>(ms_of_day / 3'600'000),
      .minute = static_cast<int>(ms_of_day / 60'000 % 60),
      .second = static_cast<int>(ms_of_day / 1000 % 60),
      .millisecond = static_cast<int>(ms_of_day % 1000),
  };
}

std::optional<std::string> format_rfc3339_utc(std::int64_t unix_ms) {
  auto t = to_utc(unix_ms);
  if (!t) return std::nullopt;
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t->year, t->month, t->day,
                                 t->hour, t->minute, t->second);
  if (t->millisecond != 0) text += fmt::format(".{:03}", t->millisecond);
  text += "+00:00";
  return text;
}

std::optional<std::string> format_utc(std::int64_t unix_ms, std::string_view pattern) {
  auto t = to_utc(unix_ms);
  if (!t) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A '%' at the very end has no letter after it and is copied; this also keeps the ++i below
    // inside the pattern.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out.push_back(pattern[i]);
      continue;
    }
    switch (pattern[++i]) {
      case 'Y': out += fmt::format("{:04}", t->year); break;
      case 'm': out += fmt::format("{:02}", t->month); break;
      case 'd': out += fmt::format("{:02}", t->day); break;
      case 'H': out += fmt::format("{:02}", t->hour); break;
      case 'M': out += fmt::format("{:02}", t->minute); break;
      case 'S': out += fmt::format("{:02}", t->second); break;
      case '%': out.push_back('%'); break;
      default:
        out.push_back('%');
        out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace fw::time
