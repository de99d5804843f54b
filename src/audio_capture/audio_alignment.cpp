#include "audio_capture/audio_alignment.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "audio/wav_file.h"

namespace fw::audio {
namespace {

// Truncating conversion of a double: negative or undefined gives 0, too large the largest value.
std::uint64_t saturating_frames(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Copies `count` samples from sample `first` of `reader` to `writer`, one block at a time.
std::expected<void, std::string> copy_samples(WavReader& reader, WavWriter& writer, std::uint64_t first,
                                              std::uint64_t count, std::string_view read_failure,
                                              std::string_view write_failure) {
  if (auto ok = reader.seek_f32(first); !ok) return std::unexpected(fmt::format("{}{}", read_failure, ok.error()));
  std::vector<float> block(std::min<std::uint64_t>(count, kWavBlockSamples));
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    auto got = reader.read_f32(std::span<float>(block.data(), want));
    if (!got) return std::unexpected(fmt::format("{}{}", read_failure, got.error()));
    if (*got == 0) break;  // the data ended; the counts come from its size, so only a shrunk file gets here
    auto written = writer.write_samples(std::span<const float>(block.data(), *got));
    if (!written) return std::unexpected(fmt::format("{}{}", write_failure, written.error()));
    if (*written < *got) return std::unexpected(fmt::format("{}write: the WAV size limit is reached", write_failure));
    count -= *got;
  }
  return {};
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

  auto reader = WavReader::open(raw_path);
  if (!reader) return std::unexpected(fmt::format("Failed to open audio file: {}", reader.error()));
  const WavSpec spec = reader->spec();
  const std::int64_t rate = spec.sample_rate;
  const std::uint64_t channels = spec.channels;
  std::uint64_t skip_frames = static_cast<std::uint64_t>(skip_ms * rate / 1000);
  const std::uint64_t silence_frames = static_cast<std::uint64_t>(silence_ms * rate / 1000);
  const std::uint64_t keep_frames = static_cast<std::uint64_t>(std::max<std::int64_t>(keep_ms, 0) * rate / 1000);

  if (auto f32 = reader->require_f32(); !f32) return std::unexpected(fmt::format("Failed to read audio samples: {}", f32.error()));
  const std::uint64_t available = reader->f32_sample_count() / channels;
  skip_frames = std::min(skip_frames, available);
  const std::uint64_t copy_frames = std::min(available - skip_frames, keep_frames);

  auto output = WavReplacement::create(output_path, spec);
  if (!output) return std::unexpected(fmt::format("Failed to create output: {}", output.error()));
  if (auto ok = output->writer().write_silence(silence_frames * channels); !ok) {
    return std::unexpected(fmt::format("write silence: {}", ok.error()));
  }
  if (auto ok = copy_samples(*reader, output->writer(), skip_frames * channels, copy_frames * channels,
                             "Failed to read audio samples: ", "write sample: ");
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = output->commit(); !ok) return std::unexpected(fmt::format("finalize: {}", ok.error()));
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
  auto reader = WavReader::open(input_path);
  if (!reader) return std::unexpected(fmt::format("Failed to open audio file for trimming: {}", reader.error()));
  const WavSpec spec = reader->spec();
  fmt::print(stdout, "   Audio format: {}Hz, {} channels, {} bits, {}\n", spec.sample_rate, spec.channels,
             spec.bits_per_sample, sample_format_name(spec.sample_format));
  const double rate = spec.sample_rate;
  std::uint64_t start_frame = saturating_frames(static_cast<double>(start_ms) / 1000.0 * rate);
  std::uint64_t end_frame = saturating_frames(static_cast<double>(end_ms) / 1000.0 * rate);
  fmt::print(stdout, "   Trimming from sample {} to {} (per channel)\n", start_frame, end_frame);

  if (auto f32 = reader->require_f32(); !f32) return std::unexpected(fmt::format("Failed to read audio samples: {}", f32.error()));
  const std::uint64_t channels = spec.channels;
  const std::uint64_t available = reader->f32_sample_count() / channels;
  fmt::print(stdout, "   Original audio: {} samples per channel ({:.2f}s)\n", available,
             static_cast<double>(available) / rate);
  start_frame = std::min(start_frame, available);
  end_frame = std::min(end_frame, available);
  if (start_frame >= end_frame) return std::unexpected("Invalid trim range: start >= end");
  const std::uint64_t kept = end_frame - start_frame;
  fmt::print(stdout, "   Trimmed audio: {} samples per channel ({:.2f}s)\n", kept, static_cast<double>(kept) / rate);

  auto output = WavReplacement::create(output_path, spec);
  if (!output) return std::unexpected(fmt::format("Failed to create trimmed audio file: {}", output.error()));
  if (auto ok = copy_samples(*reader, output->writer(), start_frame * channels, kept * channels,
                             "Failed to read audio samples: ", "Failed to write trimmed sample: ");
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = output->commit(); !ok) return std::unexpected(fmt::format("Failed to finalize trimmed audio: {}", ok.error()));
  fmt::print(stdout, "✅ Audio trimmed successfully to match video exactly\n");
  return {};
}

}  // namespace fw::audio
