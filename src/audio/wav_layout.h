// The RIFF walk of a WAV file: finds the format and the first data chunk. Skips unknown chunks and
// the pad byte after every odd-sized chunk; a later "fmt " chunk replaces an earlier one; for
// WAVE_FORMAT_EXTENSIBLE the format code is taken from the sub-format GUID. Any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>

namespace fw::audio {

inline constexpr std::uint16_t kWavFormatPcm = 1;
inline constexpr std::uint16_t kWavFormatFloat = 3;
inline constexpr std::uint16_t kWavFormatExtensible = 0xFFFE;

struct WavLayout {
  std::uint16_t format_code = 0;  // 1 PCM, 3 IEEE float (extensible resolved)
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint64_t data_offset = 0;  // file position of the first sample
  std::uint32_t data_size = 0;    // bytes, as the data chunk header says
};

// Walks `file` from its start. Error texts: "riff: <cause>", "Not a RIFF/WAVE file",
// "fmt: <cause>", "fmt chunk too small: <size>", "pos: <cause>", "skip [a, b, c, d]: <cause>",
// "no fmt chunk", "no data chunk". The file is left positioned at the first sample.
std::expected<WavLayout, std::string> walk_wav_chunks(std::FILE* file);

}  // namespace fw::audio
