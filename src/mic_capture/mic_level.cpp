/*
 * Maps a buffer's loudness to a meter level from 0 to 1, and queues levels under a mutex until a
 * reader drains them.
 */
#include "mic_capture/mic_level.h"

#include <algorithm>
#include <cmath>

namespace fw::mic {

float mic_level_of(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
  double rms = std::sqrt(sum / static_cast<double>(samples.size()));
  // A NaN would pass through max and clamp unchanged; the floor value gives -120 dB, hence level
  // 0.
  if (std::isnan(rms)) rms = 0.000001;
  const double db = 20.0 * std::log10(std::max(rms, 0.000001));
  return static_cast<float>(std::clamp((db + 60.0) / 60.0, 0.0, 1.0));
}

void MicLevelRing::push(float level) {
  std::lock_guard lock(mutex_);
  levels_.push_back(level);
  while (levels_.size() > kCapacity) levels_.pop_front();
}

std::vector<float> MicLevelRing::drain() {
  std::lock_guard lock(mutex_);
  std::vector<float> out(levels_.begin(), levels_.end());
  levels_.clear();
  return out;
}

}  // namespace fw::mic
