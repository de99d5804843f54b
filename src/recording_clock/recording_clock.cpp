/*
 * Places host timestamps on a recording's millisecond timeline. A clock is made from the take's
 * start instant by working out which host time that instant corresponds to, and later stamps are
 * measured from this anchor. Times before the start come out as 0, and values too large are capped
 * instead of wrapping.
 */
#include "recording_clock/recording_clock.h"

#include <time.h>

#include <limits>

namespace fw::recording {
namespace {

// The host time base (numer/denom). CLOCK_MONOTONIC counts nanoseconds, so it is 1/1 and can
// never be unreadable or have a zero denominator.
constexpr std::uint64_t kTimebaseNumer = 1;
constexpr std::uint64_t kTimebaseDenom = 1;

std::int64_t monotonic_ns() { return MonotonicInstant::now().total_ns(); }

}  // namespace

MonotonicInstant MonotonicInstant::now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
}

std::uint64_t host_time_to_ns(std::uint64_t ticks) {
  // The 128-bit product cannot overflow before the division; at a ratio of 1/1 the ticks come back
  // unchanged.
  const unsigned __int128 product = static_cast<unsigned __int128>(ticks) * kTimebaseNumer;
  return static_cast<std::uint64_t>(product / kTimebaseDenom);
}

std::uint64_t host_time_now() { return static_cast<std::uint64_t>(monotonic_ns()); }

// The host reading is taken to lie midway between the two monotonic ones. With start 1000,
// readings 5000 and 5200 and host 9000, the way back is 4000 + 100, so the anchor is 4900. It
// stops at 0 when the way back is longer than the host time.
std::uint64_t host_anchor_from_readings(std::int64_t time_zero_ns, std::int64_t now1_ns, std::uint64_t host_ns,
                                        std::int64_t now2_ns) {
  const std::uint64_t elapsed = now1_ns > time_zero_ns ? static_cast<std::uint64_t>(now1_ns - time_zero_ns) : 0;
  const std::uint64_t half = now2_ns > now1_ns ? static_cast<std::uint64_t>(now2_ns - now1_ns) / 2 : 0;
  const std::uint64_t back = elapsed + half;  // both below 2^63, no overflow
  return host_ns > back ? host_ns - back : 0;
}

RecordingClock new_recording_clock(MonotonicInstant time_zero) {
  // The order of the three readings matters: the host time must fall between the two monotonic
  // ones for the midpoint to hold.
  const std::int64_t now1 = monotonic_ns();
  const std::uint64_t host = host_time_to_ns(host_time_now());
  const std::int64_t now2 = monotonic_ns();
  return {host_anchor_from_readings(time_zero.total_ns(), now1, host, now2), time_zero};
}

std::uint64_t elapsed_ms(MonotonicInstant since, MonotonicInstant now) {
  if (now <= since) return 0;
  std::int64_t seconds = now.seconds - since.seconds;
  std::int64_t nanos = now.nanoseconds - since.nanoseconds;
  // Borrows a second when the nanoseconds go negative: from 1.9 s to 3.1 s is first 2 s and
  // -800'000'000 ns, then 1 s and 200'000'000 ns, giving 1200 ms. Part milliseconds are dropped.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    seconds -= 1;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const unsigned __int128 ms = static_cast<unsigned __int128>(seconds) * 1000 + static_cast<std::uint64_t>(nanos) / 1'000'000;
  return ms > kMax ? kMax : static_cast<std::uint64_t>(ms);
}

std::uint64_t clock_ms_now(const RecordingClock& clock) { return elapsed_ms(clock.started_at, MonotonicInstant::now()); }

std::uint64_t clock_ms_from_host_ns(const RecordingClock& clock, std::uint64_t host_ns) {
  // A host time of 0 counts as no timestamp, and the present moment is used instead.
  if (host_ns == 0) return clock_ms_now(clock);
  const std::uint64_t d = host_ns > clock.host_anchor_ns ? host_ns - clock.host_anchor_ns : 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Rounds to the nearest millisecond, where `elapsed_ms` cuts off: 1'499'999 ns gives 1 and
  // 1'500'000 ns gives 2. The cap keeps the added half from wrapping round.
  const std::uint64_t rounded = d > kMax - 500'000 ? kMax : d + 500'000;
  return rounded / 1'000'000;
}

}  // namespace fw::recording
