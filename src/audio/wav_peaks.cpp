/*
 * Turns a time range of a WAV file into normalised loudness values. The layout walk supplies the
 * format and the data offset; the range is then converted to frames, clipped to the data and
 * divided into buckets. One pass reads the frames block by block and turns the squared
 * first-channel samples into one RMS value per bucket. Scaling needs the loudest bucket, so it
 * waits until the whole range has been read.
 */
#include "audio/wav_peaks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "audio/wav_layout.h"

namespace fw::audio {
namespace {

constexpr std::size_t kReadBufferBytes = 65536;

// Truncating conversion: negative or undefined gives 0, too large the largest value.
std::uint64_t saturating_u64(double value) {
  // Comparisons with NaN are false, so the negated test sends NaN here as well.
  if (!(value > 0)) return 0;
  // As a double this literal rounds to 2^64, so whatever passes is below 2^64 and the cast is
  // defined.
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::expected<std::vector<float>, std::string> read_wav_peaks(const WavPeaksRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(request.file_path.c_str(), "rb"));
  if (!file) return std::unexpected(fmt::format("open {}: {}", request.file_path.string(), std::strerror(errno)));
  // setvbuf has to come before the first read on the stream, hence ahead of the walk.
  std::setvbuf(file.get(), nullptr, _IOFBF, kReadBufferBytes);

  auto layout = walk_wav_chunks(file.get());
  if (!layout) return std::unexpected(layout.error());
  const std::uint64_t sample_bytes = layout->bits_per_sample / 8;
  // Depths below 8 bits give 0 here and would lead to a division by zero.
  if (sample_bytes == 0) return std::unexpected("invalid bytes_per_frame");
  const std::uint64_t bytes_per_frame = sample_bytes * std::max<std::uint16_t>(layout->channels, 1);
  // The division drops an incomplete frame at the end of the data.
  const std::uint64_t total_frames = layout->data_size / bytes_per_frame;

  const double rate = layout->sample_rate;
  const std::uint64_t start = saturating_u64(std::max(request.start_time_s, 0.0) * rate);
  // The end uses the unclamped start, so a negative start shortens the range: -0.5 s with a
  // duration of 1 s at 1000 Hz gives frames 0 to 500.
  const std::uint64_t end = saturating_u64((std::max(request.duration_s, 0.0) + request.start_time_s) * rate);
  const std::uint64_t first = std::min(total_frames, start);
  const std::uint64_t last = std::min(total_frames, end);
  const std::uint64_t frames = last > first ? last - first : 0;
  std::uint64_t requested = saturating_u64(static_cast<double>(request.peaks_per_second) * request.duration_s);
  // Ten values are the minimum, also for a zero or negative duration.
  if (requested < 11) requested = 10;
  if (requested > kMaxRequestedPeaks) return std::unexpected(fmt::format("requested peak count too large: {}", requested));
  // An empty range, or one past the end, returns before the sample format is examined, so it gives
  // zeros for unsupported formats too.
  if (start >= last) return std::vector<float>(requested, 0.0f);

  // Rounding down can yield more values than requested: 1000 frames for 300 values make 3 per
  // bucket, so 333 full buckets and one of a single frame. With fewer frames than values, a bucket
  // is one frame.
  const std::uint64_t per_bucket = std::max<std::uint64_t>(frames / requested, 1);
  const std::uint64_t offset = layout->data_offset + first * bytes_per_frame;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
      std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) {
    return std::unexpected(fmt::format("seek to range: {}", std::strerror(errno)));
  }

  const bool pcm16 = layout->format_code == kWavFormatPcm && layout->bits_per_sample == 16;
  const bool pcm32 = layout->format_code == kWavFormatPcm && layout->bits_per_sample == 32;
  const bool float32 = layout->format_code == kWavFormatFloat && layout->bits_per_sample == 32;

  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(frames / per_bucket + 1, kMaxRequestedPeaks + 1)));
  // A frame with very many channels can exceed the buffer size; the block then holds one frame.
  const std::uint64_t block_frames = std::max<std::uint64_t>(kReadBufferBytes / bytes_per_frame, 1);
  std::vector<unsigned char> block(static_cast<std::size_t>(block_frames * bytes_per_frame));
  double sum = 0;
  std::uint64_t count = 0;
  std::uint64_t remaining = frames;
  while (remaining > 0) {
    const std::uint64_t n = std::min(remaining, block_frames);
    const std::size_t bytes = static_cast<std::size_t>(n * bytes_per_frame);
    if (std::fread(block.data(), 1, bytes, file.get()) != bytes) {
      return std::unexpected(fmt::format("data read: {}", std::ferror(file.get()) ? std::strerror(errno)
                                                                                  : "unexpected end of file"));
    }
    if (!pcm16 && !pcm32 && !float32) {
      return std::unexpected(
          fmt::format("unsupported WAV format: code={}, bits={}", layout->format_code, layout->bits_per_sample));
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const unsigned char* p = block.data() + i * bytes_per_frame;
      double x;
      if (pcm16) {
        x = static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32767.0;
      } else {
        const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        if (pcm32) {
          x = static_cast<std::int32_t>(bits) / 2147483647.0;
        } else {
          float f;
          std::memcpy(&f, &bits, 4);
          x = f;
        }
      }
      sum += x * x;
      // sum and count live outside the block loop, so a bucket may span two blocks.
      if (++count == per_bucket) {
        values.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(count))));
        sum = 0;
        count = 0;
      }
    }
    remaining -= n;
  }
  // The last, shorter bucket is averaged over its own count, so it is not understated.
  if (count > 0) values.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(count))));

  // The floor avoids dividing by zero on silence and keeps faint noise low: a loudest bucket of
  // 0.0005 becomes 0.5, not 1.
  float loudest = 0.001f;
  for (float v : values) {
    if (!std::isnan(v) && v > loudest) loudest = v;
  }
  for (float& v : values) v /= loudest;

  const double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  fmt::print(stderr, "[extract_wav_peaks] {}: {} peaks from {:.1f}s in {:.0f}ms\n",
             request.file_path.filename().string(), values.size(), request.duration_s, elapsed_ms);
  return values;
}

}  // namespace fw::audio
