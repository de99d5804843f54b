/*
 * Keeps recent button events in a vector under a mutex: record() drops the oldest at the cap, and
 * take() empties it in one step, so no entry is lost between reading and clearing.
 */
#include "recording/input_port.h"

namespace fw::recording {

void MouseEventRing::record(const MouseEventSample& sample) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kMouseEventRingCapacity) entries_.erase(entries_.begin());
  entries_.push_back(sample);
}

std::vector<MouseEventSample> MouseEventRing::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(entries_, {});
}

MouseEventRing& mouse_event_ring() {
  static MouseEventRing ring;
  return ring;
}

}  // namespace fw::recording
