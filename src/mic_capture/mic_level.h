// The level meter's arithmetic and its ring of levels.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace fw::mic {

// rms of all samples (double sums), dB = 20·log10(max(rms, 1e-6)), level = (dB + 60) / 60 in 0..1.
float mic_level_of(std::span<const float> samples);

// The newest levels, at most 256, oldest first. Written by the worker, drained by the read
// command; thread-safe.
class MicLevelRing {
 public:
  static constexpr std::size_t kCapacity = 256;
  void push(float level);
  std::vector<float> drain();

 private:
  std::mutex mutex_;
  std::deque<float> levels_;  // guarded by mutex_
};

}  // namespace fw::mic
