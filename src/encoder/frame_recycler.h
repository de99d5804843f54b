// Frame-sized byte buffers that come back once the encoder thread has appended their frame, for the
// capture of a later frame: a render's frames then cycle through a few buffers instead of taking
// fresh pages from the kernel for every frame. Shared by one capturing thread and one encoder
// thread; what it keeps is freed with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace fw::encoder {

class FrameRecycler {
 public:
  explicit FrameRecycler(std::size_t keep = 3) : keep_(keep) {}

  // A buffer of exactly `bytes` bytes: a returned one when its room suffices, else a new one.
  // Its contents are unspecified.
  std::vector<std::uint8_t> take(std::size_t bytes);
  // Keeps `buffer` for a later take, unless `keep` buffers are kept already.
  void give(std::vector<std::uint8_t> buffer);

  std::size_t kept() const;

 private:
  const std::size_t keep_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> kept_;  // guarded by mutex_
};

}  // namespace fw::encoder
