#include "audio/voice_pcm_wav.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace fw::audio {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

std::uint64_t PcmWavLayout::frames() const {
  if (spec.channels == 0 || spec.bits_per_sample == 0) return 0;
  const std::uint64_t bytes_per_sample = (spec.bits_per_sample + 7) / 8;
  const auto samples = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_bytes / bytes_per_sample, UINT32_MAX));
  return samples / spec.channels;
}

std::expected<PcmWavLayout, std::string> read_pcm_wav_layout(const std::filesystem::path& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(fmt::format("open {}: {}", path.string(), std::strerror(errno)));
  std::error_code ec;
  const std::uint64_t file_size = std::filesystem::file_size(path, ec);
  unsigned char riff[12];
  if (std::fread(riff, 1, 12, file.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return std::unexpected(std::string("not a WAV file"));
  }
  PcmWavLayout layout;
  bool have_format = false;
  std::uint64_t offset = 12;
  for (;;) {
    unsigned char head[8];
    if (std::fread(head, 1, 8, file.get()) != 8) break;
    offset += 8;
    const std::uint32_t size = le32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) return std::unexpected(std::string("no fmt chunk"));
      std::array<unsigned char, 40> fmt_bytes{};
      const std::size_t want = std::min<std::size_t>(size, fmt_bytes.size());
      if (std::fread(fmt_bytes.data(), 1, want, file.get()) != want) return std::unexpected(std::string("no fmt chunk"));
      std::uint16_t code = le16(fmt_bytes.data());
      layout.spec.channels = le16(fmt_bytes.data() + 2);
      layout.spec.sample_rate = le32(fmt_bytes.data() + 4);
      layout.spec.bits_per_sample = le16(fmt_bytes.data() + 14);
      if (code == 0xFFFE && want >= 26) code = le16(fmt_bytes.data() + 24);  // sub-format GUID
      const auto bits = layout.spec.bits_per_sample;
      if (code == 1 && bits >= 8 && bits <= 32) {
        layout.spec.sample_format = SampleFormat::Int;
      } else if (code == 3 && bits == 32) {
        layout.spec.sample_format = SampleFormat::Float;
      } else {
        return std::unexpected(fmt::format("unsupported WAV format: code={}, bits={}", code, bits));
      }
      if (layout.spec.channels == 0) {
        return std::unexpected(fmt::format("WAV source declares zero channels: {}", path.string()));
      }
      have_format = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!have_format) return std::unexpected(std::string("no fmt chunk"));
      layout.data_offset = offset;
      layout.data_bytes = std::min<std::uint64_t>(size, file_size > offset ? file_size - offset : 0);
      return layout;
    }
    const std::uint64_t skip = size + (size & 1);
    offset += skip;
    if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) break;
  }
  return std::unexpected(std::string(have_format ? "no data chunk" : "no fmt chunk"));
}

bool is_usable_wav(const std::filesystem::path& path) {
  auto layout = read_pcm_wav_layout(path);
  return layout && layout->frames() >= 1;
}

bool write_plain_wav_header(std::FILE* file, const WavSpec& spec, std::uint32_t data_bytes) {
  unsigned char h[44];
  const std::uint16_t block = static_cast<std::uint16_t>(spec.channels * ((spec.bits_per_sample + 7) / 8));
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, spec.sample_format == SampleFormat::Float ? 3 : 1);
  put16(h + 22, spec.channels);
  put32(h + 24, spec.sample_rate);
  put32(h + 28, spec.sample_rate * block);
  put16(h + 32, block);
  put16(h + 34, spec.bits_per_sample);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
  return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

}  // namespace fw::audio
