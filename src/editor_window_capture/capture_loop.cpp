/*
 * Samples a window at a fixed frame rate and sends one event per time slot into a channel. For
 * each slot the loop sleeps until the deadline, asks for a sample newer than the last one seen,
 * and sends that sample, a repeat of the last good one, or an empty event. It ends when the stop
 * flag is set or a send reports that it should, and then closes its end of the channel.
 */
#include "editor_window_capture/capture_loop.h"

#include <limits>

namespace fw::editor_window_capture {
namespace {

constexpr std::int32_t kSlotWaitMs = 2;

// Stays at the largest value instead of wrapping to 0, which would put the deadlines back at the
// start.
std::uint64_t next_slot(std::uint64_t n) { return n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1; }

}  // namespace

// Computed from the slot number rather than added up, so rounding does not build up. At 30 fps
// slot 1 falls at 33,333,334 ns, rounded up, and slot 30 at exactly one second.
std::chrono::nanoseconds slot_offset(std::uint64_t slot, std::uint32_t fps) {
  const std::uint64_t rate = fps == 0 ? 1 : fps;
  // Far beyond any recording's length; keeps the sum inside the clock's range.
  constexpr std::uint64_t kMaxSeconds = std::uint64_t{1} << 32;
  const std::uint64_t seconds = slot / rate;
  if (seconds >= kMaxSeconds) return std::chrono::seconds(kMaxSeconds);
  // The remainder is below 2^32, so the product with a billion still fits in 64 bits.
  const std::uint64_t nanos = ((slot % rate) * 1'000'000'000ull + rate - 1) / rate;
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
}

std::uint64_t lateness_micros(std::chrono::steady_clock::time_point deadline,
                              std::chrono::steady_clock::time_point now) {
  // Without this an early `now` would give a negative difference, which turns into a huge unsigned
  // number.
  if (now <= deadline) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - deadline).count());
}

void run_sampling_loop(SamplingInputs in) {
  RecordingCounters& counters = *in.counters;
  const auto stopped = [&] { return in.stop->load(); };
  SampleHold held = std::move(in.first_sample);
  std::uint64_t held_counter = in.first_counter;
  std::int32_t held_status = in.first_status;
  // Moves on with every snapshot, even one without pixels, whereas `held_counter` stays with the
  // sample being held.
  std::uint64_t latest = in.first_counter;
  for (std::uint64_t n = 1;; n = next_slot(n)) {
    if (stopped()) break;
    const auto deadline = in.start + slot_offset(n, in.fps);
    // A late loop does not sleep or skip slots; it works through them until it has caught up.
    if (in.clock->now() < deadline) in.clock->sleep_until(deadline);
    if (stopped()) break;
    auto shot = snapshot(*in.source, in.window, latest, in.width, in.height, kSlotWaitMs);
    if (!shot) {
      // Nothing newer in time: hold the last fresh sample, with its own counter.
      if (stopped()) break;
      raise_to(counters.max_accepted_frame_lateness_micros, lateness_micros(deadline, in.clock->now()));
      counters.cadence_held_frames.fetch_add(1);
      counters.captured_frames.fetch_add(1);
      // Sends a share, so the held sample remains available for further repeats.
      EditorCaptureEvent hold{n, held_counter, held_counter, held.share(), held_status, true};
      if (in.channel->send(std::move(hold))) break;
      continue;
    }
    latest = shot->counter;
    if (has_pixels(shot->status)) {
      raise_to(counters.max_accepted_frame_lateness_micros, lateness_micros(deadline, in.clock->now()));
      (shot->status == 0 ? counters.native_complete_frames : counters.native_idle_frames).fetch_add(1);
      counters.captured_frames.fetch_add(1);
      if (stopped()) break;
      // Must be shared before the next line moves the sample into the event.
      SampleHold next_held = shot->sample.share();
      EditorCaptureEvent fresh{n, shot->counter, shot->counter, std::move(shot->sample), shot->status, false};
      if (in.channel->send(std::move(fresh))) break;
      held = std::move(next_held);
      held_counter = shot->counter;
      held_status = shot->status;
      continue;
    }
    (shot->status == 2 ? counters.native_blank_frames
     : shot->status == 3 ? counters.native_suspended_frames
                         : counters.native_stopped_frames)
        .fetch_add(1);
    if (stopped()) break;
    // The slot still gets an event, with no sample in it. The held sample is left alone, so a
    // later quiet slot repeats the last real picture.
    if (in.channel->send(EditorCaptureEvent{n, next_slot(n), 0, SampleHold(), -1, false})) break;
    counters.dropped_frames.fetch_add(1);
  }
  // Every way out of the loop leads here; the last sample is released before the receiver can see
  // the channel end.
  held.reset();
  in.channel->close_sender();
}

}  // namespace fw::editor_window_capture
