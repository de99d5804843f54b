#include "audio_capture/audio_alignment.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>

#include "audio/wav_file.h"

namespace fw::audio {
namespace {

// Truncating conversion of a double: negative or undefined gives 0, too large the largest value.
std::uint64_t saturating_frames(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

std::expected<void, std::string> align_audio_to_video(const std::filesystem::path& raw_path,
                                                      const std::filesystem::path& output_path,
                                                      std::int64_t first_audio_ms, std::int64_t first_video_ms,
                                                      std::int64_t last_video_ms) {
  const std::int64_t span = last_video_ms - first_video_ms;
  if (span < 1) return std::unexpected(fmt::format("invalid video span {}ms", span));
  const std::int64_t lag = first_audio_ms - first_video_ms;
  const std::int64_t skip_ms = lag < 0 ? -lag : 0;
  const std::int64_t silence_ms = lag > 0 ? lag : 0;
  const std::int64_t keep_ms = span - silence_ms;
  fmt::print(stdout,
             "🔗 Aligning audio to video: video=[{}..{}]ms audio_first={}ms (lag={}ms) → skip {}ms / silence {}ms / "
             "keep {}ms\n",
             first_video_ms, last_video_ms, first_audio_ms, lag, skip_ms, silence_ms, keep_ms);

  auto spec = read_wav_spec(raw_path);
  if (!spec) return std::unexpected(fmt::format("Failed to open audio file: {}", spec.error()));
  const std::int64_t rate = spec->sample_rate;
  const std::uint64_t channels = spec->channels;
  std::uint64_t skip_frames = static_cast<std::uint64_t>(skip_ms * rate / 1000);
  const std::uint64_t silence_frames = static_cast<std::uint64_t>(silence_ms * rate / 1000);
  const std::uint64_t keep_frames = static_cast<std::uint64_t>(std::max<std::int64_t>(keep_ms, 0) * rate / 1000);

  auto contents = read_wav_f32(raw_path);
  if (!contents) return std::unexpected(fmt::format("Failed to read audio samples: {}", contents.error()));
  const std::uint64_t available = contents->samples.size() / channels;
  skip_frames = std::min(skip_frames, available);
  const std::uint64_t copy_frames = std::min(available - skip_frames, keep_frames);

  auto writer = WavWriter::create(output_path, *spec);
  if (!writer) return std::unexpected(fmt::format("Failed to create output: {}", writer.error()));
  for (std::uint64_t i = 0; i < silence_frames * channels; ++i) {
    if (auto ok = writer->write_sample(0.0f); !ok) return std::unexpected(fmt::format("write silence: {}", ok.error()));
  }
  const std::span<const float> copy(contents->samples.data() + skip_frames * channels, copy_frames * channels);
  for (float sample : copy) {
    if (auto ok = writer->write_sample(sample); !ok) return std::unexpected(fmt::format("write sample: {}", ok.error()));
  }
  if (auto ok = writer->finalize(); !ok) return std::unexpected(fmt::format("finalize: {}", ok.error()));
  fmt::print(stdout, "✅ Aligned audio: {} silence + {} samples per channel = {:.2f}s\n", silence_frames, copy_frames,
             static_cast<double>(silence_frames + copy_frames) / static_cast<double>(rate));
  return {};
}

void remove_raw_audio(const std::filesystem::path& raw_path, const std::filesystem::path& aligned_path) {
  std::error_code error;
  const auto aligned_size = std::filesystem::file_size(aligned_path, error);
  if (error || aligned_size == 0) return;
  (void)std::filesystem::status(raw_path, error);
  if (error || !std::filesystem::exists(raw_path)) return;
  if (std::filesystem::remove(raw_path, error) && !error) {
    fmt::print(stdout, "🧹 Removed raw audio after trim: {}\n", raw_path.string());
  } else {
    fmt::print(stderr, "⚠️ Failed to remove raw audio {}: {}\n", raw_path.string(), error.message());
  }
}

std::expected<void, std::string> trim_audio_to_video(const std::filesystem::path& input_path,
                                                     const std::filesystem::path& output_path, std::int64_t start_ms,
                                                     std::int64_t end_ms) {
  fmt::print(stdout, "✂️  Trimming audio to match video: {}ms to {}ms\n", start_ms, end_ms);
  fmt::print(stdout, "   Input: {}\n", input_path.string());
  fmt::print(stdout, "   Output: {}\n", output_path.string());
  auto spec = read_wav_spec(input_path);
  if (!spec) return std::unexpected(fmt::format("Failed to open audio file for trimming: {}", spec.error()));
  fmt::print(stdout, "   Audio format: {}Hz, {} channels, {} bits, {}\n", spec->sample_rate, spec->channels,
             spec->bits_per_sample, sample_format_name(spec->sample_format));
  const double rate = spec->sample_rate;
  std::uint64_t start_frame = saturating_frames(static_cast<double>(start_ms) / 1000.0 * rate);
  std::uint64_t end_frame = saturating_frames(static_cast<double>(end_ms) / 1000.0 * rate);
  fmt::print(stdout, "   Trimming from sample {} to {} (per channel)\n", start_frame, end_frame);

  auto contents = read_wav_f32(input_path);
  if (!contents) return std::unexpected(fmt::format("Failed to read audio samples: {}", contents.error()));
  const std::uint64_t channels = spec->channels;
  const std::uint64_t available = contents->samples.size() / channels;
  fmt::print(stdout, "   Original audio: {} samples per channel ({:.2f}s)\n", available,
             static_cast<double>(available) / rate);
  start_frame = std::min(start_frame, available);
  end_frame = std::min(end_frame, available);
  if (start_frame >= end_frame) return std::unexpected("Invalid trim range: start >= end");
  const std::uint64_t kept = end_frame - start_frame;
  fmt::print(stdout, "   Trimmed audio: {} samples per channel ({:.2f}s)\n", kept, static_cast<double>(kept) / rate);

  auto writer = WavWriter::create(output_path, *spec);
  if (!writer) return std::unexpected(fmt::format("Failed to create trimmed audio file: {}", writer.error()));
  for (std::uint64_t i = start_frame * channels; i < end_frame * channels; ++i) {
    if (auto ok = writer->write_sample(contents->samples[i]); !ok) {
      return std::unexpected(fmt::format("Failed to write trimmed sample: {}", ok.error()));
    }
  }
  if (auto ok = writer->finalize(); !ok) return std::unexpected(fmt::format("Failed to finalize trimmed audio: {}", ok.error()));
  fmt::print(stdout, "✅ Audio trimmed successfully to match video exactly\n");
  return {};
}

}  // namespace fw::audio
