/*
 * Holds the newest frame of a stream and lets other threads wait for a newer one. Counters and
 * status change in deliver alone: the frame counter moves with each stored frame, the slot counter
 * with each accepted delivery, and neither goes back. A wait compares a counter with a starting
 * value. The frame waits share wait_frame_beyond, while wait_strict_after_counter watches slots,
 * so that it also sees idle, blank and stopped deliveries.
 */
#include "sck/frame_grabber.h"

#include <algorithm>

namespace fw::native {

namespace {
constexpr auto kSlice = std::chrono::milliseconds(2);
}

void FrameGrabber::deliver(FrameStatus status, SampleRef frame) {
  // Dropping the last reference frees the pixels, so the old frame is moved here to outlive the
  // lock scope and not hold up waiters.
  SampleRef previous;
  {
    std::lock_guard lock(mutex_);
    switch (status) {
      case FrameStatus::complete:
      case FrameStatus::started:
        if (!frame) return;
        previous = std::move(latest_);
        latest_ = std::move(frame);
        // Both cases store 0 and not the enum value: started is 4 in the enum, and a stored 4
        // means stopped.
        status_ = 0;
        ++frame_counter_;
        ++slot_counter_;
        has_first_frame_ = true;
        break;
      case FrameStatus::idle:
        if (!latest_) return;
        ++slot_counter_;
        status_ = 1;
        break;
      case FrameStatus::blank:
      case FrameStatus::suspended:
        ++slot_counter_;
        status_ = static_cast<int32_t>(status);
        break;
      case FrameStatus::stopped:
        ++slot_counter_;
        status_ = 4;
        break;
      default:
        return;
    }
  }
  delivered_.notify_all();
  // `previous` is released here, outside the lock.
}

SampleRef FrameGrabber::wait_frame_beyond(uint64_t start, int timeout_ms, bool fall_back) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  std::unique_lock lock(mutex_);
  while (Clock::now() < deadline) {
    // The sleep comes before the check. A frame delivered between the caller's reading of the
    // counter and this lock has already sent its notification, but the 2 ms slice bounds how long
    // it goes unnoticed.
    delivered_.wait_for(lock, std::min<Clock::duration>(kSlice, deadline - Clock::now()));
    // The counter alone is not enough, since release_latest can empty latest_ without turning the
    // counter back.
    if (frame_counter_ > start && latest_) return latest_;
  }
  return fall_back ? latest_ : SampleRef();
}

SampleRef FrameGrabber::wait_fresh(int timeout_ms) {
  uint64_t start;
  {
    std::lock_guard lock(mutex_);
    if (timeout_ms <= 0) return latest_;
    start = frame_counter_;
  }
  return wait_frame_beyond(start, timeout_ms, true);
}

SampleRef FrameGrabber::wait_strict_fresh(int timeout_ms) {
  uint64_t start;
  {
    std::lock_guard lock(mutex_);
    start = frame_counter_;
  }
  return wait_frame_beyond(start, timeout_ms, false);
}

SampleRef FrameGrabber::wait_after_counter(uint64_t after, int timeout_ms) {
  {
    std::lock_guard lock(mutex_);
    if (frame_counter_ > after && latest_) return latest_;
  }
  return wait_frame_beyond(after, timeout_ms, true);
}

SampleRef FrameGrabber::wait_strict_after_counter(uint64_t after, int timeout_ms, uint64_t* out_counter,
                                                  int32_t* out_status) {
  if (out_counter) *out_counter = 0;
  if (out_status) *out_status = -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock lock(mutex_);
  // The condition is tested before the deadline, so a slot already past `after` is answered even
  // with a limit of 0.
  while (slot_counter_ <= after) {
    const auto remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero()) return {};
    delivered_.wait_for(lock, std::max<Clock::duration>(std::min<Clock::duration>(remaining, kSlice),
                                                        std::chrono::nanoseconds(1)));
  }
  // Counter, status and frame are read under one lock and belong together. They describe the
  // newest slot, not the next one: with `after` 1 and three more deliveries, the counter reported
  // is 4.
  if (out_counter) *out_counter = slot_counter_;
  if (out_status) *out_status = status_;
  return status_ == 0 || status_ == 1 ? latest_ : SampleRef();
}

SampleRef FrameGrabber::latest() {
  std::lock_guard lock(mutex_);
  return latest_;
}

bool FrameGrabber::wait_first_frame(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return delivered_.wait_for(lock, limit, [&] { return has_first_frame_; });
}

void FrameGrabber::release_latest() {
  // Declared before the lock so that it is destroyed after the unlock, which keeps the freeing of
  // pixels outside the mutex.
  SampleRef dropped;
  std::lock_guard lock(mutex_);
  dropped = std::move(latest_);
}

uint64_t FrameGrabber::frame_counter() {
  std::lock_guard lock(mutex_);
  return frame_counter_;
}

uint64_t FrameGrabber::slot_counter() {
  std::lock_guard lock(mutex_);
  return slot_counter_;
}

}  // namespace fw::native
