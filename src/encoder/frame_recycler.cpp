/*
 * Lends out byte buffers and takes them back, up to a fixed number. A take removes the first kept
 * buffer with enough capacity and sizes it after releasing the lock, so a fresh allocation does
 * not hold up the other thread.
 */
#include "encoder/frame_recycler.h"

#include <utility>

namespace fw::encoder {

std::vector<std::uint8_t> FrameRecycler::take(std::size_t bytes) {
  std::vector<std::uint8_t> buffer;
  {
    std::lock_guard lock(mutex_);
    for (auto at = kept_.begin(); at != kept_.end(); ++at) {
      if (at->capacity() < bytes) continue;
      buffer = std::move(*at);
      kept_.erase(at);
      break;
    }
  }
  buffer.resize(bytes);  // within the room: no new pages, only a grown tail is zeroed
  return buffer;
}

void FrameRecycler::give(std::vector<std::uint8_t> buffer) {
  if (buffer.capacity() == 0) return;
  std::lock_guard lock(mutex_);
  // When the list is full, the buffer is freed as the call ends.
  if (kept_.size() < keep_) kept_.push_back(std::move(buffer));
}

std::size_t FrameRecycler::kept() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace fw::encoder
