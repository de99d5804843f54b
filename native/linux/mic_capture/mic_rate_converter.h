// Conversion of captured buffers to 48 kHz stereo float by linear interpolation. The position in the
// input is kept exactly (integer arithmetic) across buffers, and the last frame of one buffer is the
// left neighbour of the next buffer's first output, so a long take loses no samples at any rate.
// One converter per stream; used only on the capture thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fw::native::mic {

inline constexpr std::uint32_t kOutputRate = 48000;

class MicRateConverter {
 public:
  // `input_rate` in Hz (0 counts as 48,000); `channels` of the interleaved input (0 counts as 1).
  MicRateConverter(std::uint32_t input_rate, std::uint32_t channels);

  // Appends the stereo output frames that `input` (interleaved, whole frames) completes to `out`;
  // answers how many frames it appended. Channel 0 gives left (and right for mono), channel 1 right.
  std::size_t convert(std::span<const float> input, std::vector<float>& out);

  std::uint64_t frames_out() const { return next_output_; }

 private:
  std::uint32_t rate_;
  std::uint32_t channels_;
  std::uint64_t next_output_ = 0;  // index of the next output frame
  std::uint64_t consumed_ = 0;     // input frames of earlier buffers
  float previous_left_ = 0;        // last input frame of the previous buffer
  float previous_right_ = 0;
};

}  // namespace fw::native::mic
