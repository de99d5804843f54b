// The time base of a take: every timestamp of a recording is milliseconds since the start's time zero.
//
// On Linux the "host clock" of the capture back ends is CLOCK_MONOTONIC in nanoseconds (time base
// 1/1): the X11 frame grabber, PulseAudio chunks, V4L2 frames and the pointer poller all stamp in that
// domain, and CLOCK_MONOTONIC does not advance while the machine is suspended. Plain data, copied by
// value; any thread.
#pragma once

#include <compare>
#include <cstdint>

namespace fw::recording {

// A reading of CLOCK_MONOTONIC. Compared for equality by agents to tell one take from the next.
struct MonotonicInstant {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;  // 0..999,999,999

  static MonotonicInstant now();
  std::int64_t total_ns() const { return seconds * 1'000'000'000 + nanoseconds; }
  friend bool operator==(const MonotonicInstant&, const MonotonicInstant&) = default;
  friend auto operator<=>(const MonotonicInstant&, const MonotonicInstant&) = default;
};

struct RecordingClock {
  std::uint64_t host_anchor_ns = 0;  // host clock (ns) at `started_at`
  MonotonicInstant started_at;       // the take's time zero
};

// Host clock ticks to nanoseconds with the process's time base (1/1 on Linux); the product is formed
// in 128 bits.
std::uint64_t host_time_to_ns(std::uint64_t ticks);

// The host clock now, in ticks of the host time base.
std::uint64_t host_time_now();

// Builds the clock for `time_zero`, estimating the host reading at the midpoint of two monotonic reads.
RecordingClock new_recording_clock(MonotonicInstant time_zero);

// Recording-clock ms of a host time (ns), rounded half up; 0 for a host time before the anchor. A host
// time of 0 means "none given" and answers clock_ms_now.
std::uint64_t clock_ms_from_host_ns(const RecordingClock& clock, std::uint64_t host_ns);

// Whole ms elapsed since `started_at` (truncated), 0 when the clock reads earlier, saturated at
// INT64_MAX.
std::uint64_t clock_ms_now(const RecordingClock& clock);

// The same rule between two instants (`now` - `since`), for tests and for camera start times.
std::uint64_t elapsed_ms(MonotonicInstant since, MonotonicInstant now);

// The anchor arithmetic of new_recording_clock with given readings (ns of the monotonic clock and
// the host clock), kept apart so that it can be checked.
std::uint64_t host_anchor_from_readings(std::int64_t time_zero_ns, std::int64_t now1_ns, std::uint64_t host_ns,
                                        std::int64_t now2_ns);

}  // namespace fw::recording
