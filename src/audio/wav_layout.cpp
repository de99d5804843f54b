/*
 * Finds the format fields and the data position of a WAV stream by stepping from chunk header to
 * chunk header. walk_wav_chunks keeps the stream's own read position in step with `position`,
 * which is measured against the file size taken once after the RIFF header. A fmt chunk fills the
 * layout and the walk goes on; a data chunk ends it. check_format then judges the collected
 * fields, so its refusals come after the errors about chunks.
 */
#include "audio/wav_layout.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace fw::audio {
namespace {

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  // The bytes are widened before the shifts: as an int, a top byte of 0x80 or more shifted by 24
  // would reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The cause of a short or failed fread.
std::string read_cause(std::FILE* file) {
  // errno still belongs to the failed fread here, so this has to run before another library call.
  if (std::ferror(file)) return std::strerror(errno);
  return "unexpected end of file";
}

bool read_exact(std::FILE* file, void* out, std::size_t size) { return std::fread(out, 1, size, file) == size; }

bool seek_to(std::FILE* file, std::uint64_t position) {
  // off_t is signed, so a position too large for it is refused before the cast.
  return position <= static_cast<std::uint64_t>(INT64_MAX) && ::fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

std::string past_end(std::uint32_t size, std::uint64_t left) {
  return fmt::format("chunk of {} bytes runs past the end of the file ({} bytes left)", size, left);
}

// The checks every reader shares once the walk found both chunks.
std::expected<void, std::string> check_format(const WavLayout& layout) {
  if (layout.channels == 0) return std::unexpected(std::string(kWavZeroChannels));
  if (layout.sample_rate == 0) return std::unexpected("invalid WAV format: sample rate 0");
  if (layout.bits_per_sample >= 8) {
    // Rounds the depth up to whole bytes: 12 bits take (12 + 7) / 8 = 2 bytes, so two channels
    // need a block align of 4.
    const std::uint32_t expected = std::uint32_t(layout.channels) * ((layout.bits_per_sample + 7u) / 8u);
    if (layout.block_align != expected) {
      return std::unexpected(fmt::format("invalid WAV format: block align {} for {} channels of {} bits",
                                         layout.block_align, layout.channels, layout.bits_per_sample));
    }
  }
  return {};
}

}  // namespace

std::expected<std::uint64_t, std::string> wav_stream_size(std::FILE* file) {
  struct stat st {};
  // fstat leaves the stream position alone, so the walk can ask for the size between two reads.
  if (::fstat(::fileno(file), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<WavLayout, std::string> walk_wav_chunks(std::FILE* file) {
  std::array<unsigned char, 12> riff{};
  if (!read_exact(file, riff.data(), riff.size())) return std::unexpected("riff: " + read_cause(file));
  if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
    return std::unexpected("Not a RIFF/WAVE file");
  }
  auto file_size = wav_stream_size(file);
  if (!file_size) return std::unexpected("riff: " + file_size.error());

  WavLayout layout;
  bool have_fmt = false;
  bool have_data = false;
  std::uint64_t position = 12;
  for (;;) {
    std::array<unsigned char, 8> header{};
    if (!read_exact(file, header.data(), header.size())) break;
    position += 8;
    const std::uint32_t size = le32(header.data() + 4);
    // If the file grew after its size was taken, position can exceed that size; the unsigned
    // difference would then wrap to a huge value.
    const std::uint64_t left = *file_size > position ? *file_size - position : 0;
    // With the body at 20 and a size of 3, the next header is at 20 + 3 + 1 = 24. The sum is
    // 64-bit, so a size near 4 GiB does not wrap.
    const std::uint64_t next = position + size + (size & 1u);  // the pad byte may be missing at the end
    if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      if (size > left) return std::unexpected("fmt: " + past_end(size, left));
      // The fields read end at byte 26 (the extensible sub-format code); the rest is skipped.
      std::array<unsigned char, 26> body{};
      // The declared size never decides how much memory is used; fields beyond a shorter chunk
      // stay zero.
      const std::size_t want = std::min<std::size_t>(size, body.size());
      if (want > 0 && !read_exact(file, body.data(), want)) return std::unexpected("fmt: " + read_cause(file));
      if (size < 16) return std::unexpected(fmt::format("fmt chunk too small: {}", size));
      layout.format_code = le16(body.data());
      layout.channels = le16(body.data() + 2);
      layout.sample_rate = le32(body.data() + 4);
      layout.block_align = le16(body.data() + 12);
      layout.bits_per_sample = le16(body.data() + 14);
      // A chunk of 16 to 25 bytes has no complete sub-format code and keeps the extensible code.
      if (layout.format_code == kWavFormatExtensible && size >= 26) layout.format_code = le16(body.data() + 24);
      have_fmt = true;
      // When the last pad byte is absent, next is one past the end. The clamp stops at the end,
      // where the next header read fails and ends the loop.
      if (!seek_to(file, std::min(next, *file_size))) {
        return std::unexpected(fmt::format("skip [102, 109, 116, 32]: {}", std::strerror(errno)));
      }
      position = next;
      continue;
    }
    if (std::memcmp(header.data(), "data", 4) == 0) {
      layout.data_offset = position;
      layout.data_size = size;
      have_data = true;
      // Data ahead of the format ends in "no fmt chunk", even when a fmt chunk follows or the data
      // size is too large.
      if (!have_fmt) break;
      if (size > left) return std::unexpected("data: " + past_end(size, left));
      break;
    }
    if (size > left) {
      return std::unexpected(
          fmt::format("skip [{}, {}, {}, {}]: {}", header[0], header[1], header[2], header[3], past_end(size, left)));
    }
    if (!seek_to(file, std::min(next, *file_size))) {
      return std::unexpected(fmt::format("skip [{}, {}, {}, {}]: {}", header[0], header[1], header[2], header[3],
                                         std::strerror(errno)));
    }
    position = next;
  }
  if (!have_fmt) return std::unexpected("no fmt chunk");
  if (!have_data) return std::unexpected("no data chunk");
  if (auto ok = check_format(layout); !ok) return std::unexpected(ok.error());
  return layout;
}

}  // namespace fw::audio
