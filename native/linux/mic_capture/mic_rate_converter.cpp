/*
 * Resamples by walking the output frames and working out where each falls in the input. Positions
 * count from the start of the stream, so a buffer boundary is just another index.
 */
#include "mic_capture/mic_rate_converter.h"

namespace fw::native::mic {

MicRateConverter::MicRateConverter(std::uint32_t input_rate, std::uint32_t channels)
    : rate_(input_rate == 0 ? kOutputRate : input_rate), channels_(channels == 0 ? 1 : channels) {}

std::size_t MicRateConverter::convert(std::span<const float> input, std::vector<float>& out) {
  const std::uint64_t n = input.size() / channels_;
  if (n == 0) return 0;
  const std::uint64_t end = consumed_ + n;  // one past the last input frame available now
  auto left = [&](std::uint64_t g) { return g < consumed_ ? previous_left_ : input[(g - consumed_) * channels_]; };
  auto right = [&](std::uint64_t g) {
    if (g < consumed_) return previous_right_;
    const std::size_t base = (g - consumed_) * channels_;
    return channels_ >= 2 ? input[base + 1] : input[base];
  };
  std::size_t produced = 0;
  for (;;) {
    // Output frame j sits at input position j × rate / 48000.
    const std::uint64_t scaled = next_output_ * rate_;
    // At 44,100 Hz output frame 3 gives 132,300: input frame 2, remainder 36,300, so frac is
    // 0.75625 of the way to frame 3.
    const std::uint64_t i0 = scaled / kOutputRate;
    const std::uint64_t rem = scaled % kOutputRate;
    // Stops when a needed neighbour has not arrived. Then i0 is at least end - 1, so keeping one
    // earlier frame is enough.
    if (i0 >= end || (rem != 0 && i0 + 1 >= end)) break;
    const float frac = static_cast<float>(rem) / static_cast<float>(kOutputRate);
    const std::uint64_t i1 = rem != 0 ? i0 + 1 : i0;
    out.push_back((1 - frac) * left(i0) + frac * left(i1));
    out.push_back((1 - frac) * right(i0) + frac * right(i1));
    ++next_output_;
    ++produced;
  }
  // Must come before consumed_ moves, as left and right index through it.
  previous_left_ = left(end - 1);
  previous_right_ = right(end - 1);
  consumed_ = end;
  return produced;
}

}  // namespace fw::native::mic
