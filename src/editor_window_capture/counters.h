// The eleven frame counters that a recording's threads share, in the order of the recording record.
// Updated with atomic increments, additions and maximum updates by the recorder, the sampling and the
// encoder thread; read without a lock by the status and the stop.
#pragma once

#include <atomic>
#include <cstdint>

namespace fw::editor_window_capture {

struct RecordingCounters {
  std::atomic<std::uint64_t> captured_frames{0};
  std::atomic<std::uint64_t> recovered_frames{0};   // never changed: reported as 0
  std::atomic<std::uint64_t> max_recovered_run{0};  // never changed: reported as 0
  std::atomic<std::uint64_t> dropped_frames{0};
  std::atomic<std::uint64_t> native_complete_frames{0};
  std::atomic<std::uint64_t> native_idle_frames{0};
  std::atomic<std::uint64_t> cadence_held_frames{0};
  std::atomic<std::uint64_t> native_blank_frames{0};
  std::atomic<std::uint64_t> native_suspended_frames{0};
  std::atomic<std::uint64_t> native_stopped_frames{0};
  std::atomic<std::uint64_t> max_accepted_frame_lateness_micros{0};
};

// Raises `counter` to `value` when that is larger.
inline void raise_to(std::atomic<std::uint64_t>& counter, std::uint64_t value) {
  std::uint64_t seen = counter.load();
  while (seen < value && !counter.compare_exchange_weak(seen, value)) {
  }
}

}  // namespace fw::editor_window_capture
