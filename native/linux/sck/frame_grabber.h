// The frame grabber of one window stream: keeps the newest delivered frame and the counters, and
// answers the waits of the snapshot functions.
//
// `deliver` runs on the stream's capture thread; the waits on any other thread. One mutex guards the
// frame, the counters and the status; waits never hold it while sleeping and sleep in slices of at
// most 2 ms, re-reading the state after each wake-up. Limits are milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "sck/sample_buffer.h"

namespace fw::native {

// Frame statuses of a delivery, as the capture source reports them.
enum class FrameStatus : int { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

class FrameGrabber {
 public:
  // The delivery step: a complete or started delivery with a frame stores it (status 0) and counts a
  // new frame; idle counts a slot only while a frame is held; blank, suspended and stopped count a
  // slot with status 2, 3 and 4. Anything else, or complete without a frame, is ignored.
  void deliver(FrameStatus status, SampleRef frame);

  // Waits for a frame newer than the call; after the limit the held frame (may be older) or none.
  SampleRef wait_fresh(int timeout_ms);
  // The same, but none after the limit.
  SampleRef wait_strict_fresh(int timeout_ms);
  // A frame with frame_counter > after at once, else waits; after the limit the held frame or none.
  SampleRef wait_after_counter(uint64_t after, int timeout_ms);
  // Waits for a delivery with slot counter > after. Outs: 0 / -1 when none came in time; else the
  // slot counter and status, and for status 0 or 1 the held frame.
  SampleRef wait_strict_after_counter(uint64_t after, int timeout_ms, uint64_t* out_counter, int32_t* out_status);
  // The held frame, or none.
  SampleRef latest();
  // Waits for the first frame ever delivered.
  bool wait_first_frame(std::chrono::milliseconds limit);
  // Drops the held frame.
  void release_latest();

  uint64_t frame_counter();
  uint64_t slot_counter();

 private:
  using Clock = std::chrono::steady_clock;
  SampleRef wait_frame_beyond(uint64_t start, int timeout_ms, bool fall_back);

  std::mutex mutex_;
  std::condition_variable delivered_;
  SampleRef latest_;
  bool has_first_frame_ = false;
  uint64_t frame_counter_ = 0;
  uint64_t slot_counter_ = 0;
  int32_t status_ = -1;
};

}  // namespace fw::native
