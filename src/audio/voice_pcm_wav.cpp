/*
 * Locates the samples of a WAV file and writes a matching minimal header. A read opens the file,
 * hands the stream to walk_wav_chunks, then accepts or refuses the format it reports; the
 * usability check adds the frame count to that read. The writer only emits header bytes, so the
 * samples are its caller's concern. No state is kept between calls.
 */
#include "audio/voice_pcm_wav.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "audio/wav_layout.h"

namespace fw::audio {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void put32(unsigned char* p, std::uint32_t v) {
  // Shifting fixes the byte order as little-endian on every host, which a memcpy of the integer
  // would not.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

std::uint64_t PcmWavLayout::frames() const {
  if (spec.channels == 0 || spec.bits_per_sample == 0) return 0;
  // Partial bytes round up: 12 bits take 2 bytes, 24 bits take 3.
  const std::uint64_t bytes_per_sample = (spec.bits_per_sample + 7) / 8;
  // The sample count is capped before the division by channels, so stereo tops out at 4294967295 /
  // 2 = 2147483647 frames. Both divisions drop an incomplete tail.
  const auto samples = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_bytes / bytes_per_sample, UINT32_MAX));
  return samples / spec.channels;
}

std::expected<PcmWavLayout, std::string> read_pcm_wav_layout(const std::filesystem::path& path) {
  FilePtr file(std::fopen(path.c_str(), "rbe"));
  if (!file) return std::unexpected(fmt::format("open {}: {}", path.string(), std::strerror(errno)));
  auto walked = walk_wav_chunks(file.get());
  if (!walked) {
    // The walk sees only the stream, so the path is added here.
    if (walked.error() == kWavZeroChannels) {
      return std::unexpected(fmt::format("WAV source declares zero channels: {}", path.string()));
    }
    return std::unexpected(walked.error());
  }
  PcmWavLayout layout;
  layout.spec.channels = walked->channels;
  layout.spec.sample_rate = walked->sample_rate;
  layout.spec.bits_per_sample = walked->bits_per_sample;
  const std::uint16_t code = walked->format_code;
  const auto bits = walked->bits_per_sample;
  if (code == kWavFormatPcm && bits >= 8 && bits <= 32) {
    layout.spec.sample_format = SampleFormat::Int;
  } else if (code == kWavFormatFloat && bits == 32) {
    layout.spec.sample_format = SampleFormat::Float;
  } else {
    return std::unexpected(fmt::format("unsupported WAV format: code={}, bits={}", code, bits));
  }
  layout.data_offset = walked->data_offset;
  layout.data_bytes = walked->data_size;
  return layout;
}

bool is_usable_wav(const std::filesystem::path& path) {
  auto layout = read_pcm_wav_layout(path);
  return layout && layout->frames() >= 1;
}

bool write_plain_wav_header(std::FILE* file, const WavSpec& spec, std::uint32_t data_bytes) {
  unsigned char h[44];
  const std::uint16_t block = static_cast<std::uint16_t>(spec.channels * ((spec.bits_per_sample + 7) / 8));
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, spec.sample_format == SampleFormat::Float ? 3 : 1);
  put16(h + 22, spec.channels);
  put32(h + 24, spec.sample_rate);
  // Bytes per second: 16-bit stereo has a block of 4, so 48000 Hz gives 192000.
  put32(h + 28, spec.sample_rate * block);
  put16(h + 32, block);
  put16(h + 34, spec.bits_per_sample);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
  return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

}  // namespace fw::audio
