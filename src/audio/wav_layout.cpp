#include "audio/wav_layout.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace fw::audio {
namespace {

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The cause of a short or failed fread.
std::string read_cause(std::FILE* file) {
  if (std::ferror(file)) return std::strerror(errno);
  return "unexpected end of file";
}

bool read_exact(std::FILE* file, void* out, std::size_t size) {
  return std::fread(out, 1, size, file) == size;
}

}  // namespace

std::expected<WavLayout, std::string> walk_wav_chunks(std::FILE* file) {
  std::array<unsigned char, 12> riff{};
  if (!read_exact(file, riff.data(), riff.size())) return std::unexpected("riff: " + read_cause(file));
  if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
    return std::unexpected("Not a RIFF/WAVE file");
  }

  WavLayout layout;
  bool have_fmt = false;
  bool have_data = false;
  for (;;) {
    std::array<unsigned char, 8> header{};
    if (!read_exact(file, header.data(), header.size())) break;
    const std::uint32_t size = le32(header.data() + 4);
    const bool odd = (size & 1u) != 0;
    if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      std::vector<unsigned char> body(size);
      if (size > 0 && !read_exact(file, body.data(), size)) return std::unexpected("fmt: " + read_cause(file));
      if (size < 16) return std::unexpected(fmt::format("fmt chunk too small: {}", size));
      layout.format_code = le16(body.data());
      layout.channels = le16(body.data() + 2);
      layout.sample_rate = le32(body.data() + 4);
      layout.bits_per_sample = le16(body.data() + 14);
      if (layout.format_code == kWavFormatExtensible && size >= 26) layout.format_code = le16(body.data() + 24);
      have_fmt = true;
      if (odd && std::fseek(file, 1, SEEK_CUR) != 0) {
        return std::unexpected(fmt::format("skip [102, 109, 116, 32]: {}", std::strerror(errno)));
      }
      continue;
    }
    if (std::memcmp(header.data(), "data", 4) == 0) {
      const long position = std::ftell(file);
      if (position < 0) return std::unexpected(fmt::format("pos: {}", std::strerror(errno)));
      layout.data_offset = static_cast<std::uint64_t>(position);
      layout.data_size = size;
      have_data = true;
      break;
    }
    const long skip = static_cast<long>(size) + (odd ? 1 : 0);
    if (std::fseek(file, skip, SEEK_CUR) != 0) {
      return std::unexpected(fmt::format("skip [{}, {}, {}, {}]: {}", header[0], header[1], header[2], header[3],
                                         std::strerror(errno)));
    }
  }
  if (!have_fmt) return std::unexpected("no fmt chunk");
  if (!have_data) return std::unexpected("no data chunk");
  return layout;
}

}  // namespace fw::audio
