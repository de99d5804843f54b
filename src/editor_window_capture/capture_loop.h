// The sampling thread of an editor-window recording: one event per cadence slot for the encoder
// thread — a fresh sample, a cadence hold of the held sample, or a skip for a frame without pixels —
// so the file gets one frame per slot and never a gap.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "editor_window_capture/capture_source.h"
#include "editor_window_capture/channels.h"
#include "editor_window_capture/counters.h"

namespace fw::editor_window_capture {

// One cadence slot's event, in slot order. A fresh event carries its sample's counter; a cadence
// hold the held sample's counter (the last fresh counter sent); a skip the next slot, status -1 and
// no sample.
struct EditorCaptureEvent {
  std::uint64_t slot = 0;
  std::uint64_t counter = 0;
  std::uint64_t held_counter = 0;
  SampleHold sample;
  std::int32_t status = -1;
  bool cadence_hold = false;
};

inline constexpr std::size_t kEventChannelCapacity = 8;
using EventChannel = BoundedChannel<EditorCaptureEvent>;

// Slot n's offset from the start instant: n div fps s + ((n mod fps)·10⁹ + fps − 1) div fps ns,
// rounded up to the nanosecond; fps 0 counts as 1.
std::chrono::nanoseconds slot_offset(std::uint64_t slot, std::uint32_t fps);

// Whole microseconds from `deadline` to `now`, 0 when now is earlier.
std::uint64_t lateness_micros(std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::time_point now);

struct SamplingInputs {
  std::shared_ptr<EventChannel> channel;  // this thread is its sender and closes it when it ends
  std::uint64_t first_counter = 0;
  SampleHold first_sample;  // the first frame's remaining reference, held from now on
  std::int32_t first_status = 0;
  std::chrono::steady_clock::time_point start;  // right after the first frame was written
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<RecordingCounters> counters;
  CaptureSource* source = nullptr;
  const Clock* clock = nullptr;
  FwWindowRef window = 0;
  std::uint32_t width = 0, height = 0, fps = 0;
};

// The thread's body, slots 1, 2, … until the stop flag is set or the encoder thread stops receiving.
// Keeps the scheduler's default policy: Linux has no unprivileged class above it that matches the
// user-interactive quality of service.
void run_sampling_loop(SamplingInputs inputs);

}  // namespace fw::editor_window_capture
