// The one RIFF walk of a WAV file, shared by every reader (peaks, alignment, trim, decoding checks,
// voice clean-up): finds the format and the first data chunk. Skips unknown chunks and the pad byte
// after every odd-sized chunk; a later "fmt " chunk replaces an earlier one; for
// WAVE_FORMAT_EXTENSIBLE the format code is taken from the sub-format GUID. Every chunk size is
// checked against the bytes left in the file before anything is read, so a crafted header never
// makes a reader allocate or read past the end. Any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

namespace fw::audio {

inline constexpr std::uint16_t kWavFormatPcm = 1;
inline constexpr std::uint16_t kWavFormatFloat = 3;
inline constexpr std::uint16_t kWavFormatExtensible = 0xFFFE;

struct WavLayout {
  std::uint16_t format_code = 0;  // 1 PCM, 3 IEEE float (extensible resolved)
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t block_align = 0;  // bytes per frame, as the "fmt " chunk says
  std::uint16_t bits_per_sample = 0;
  std::uint64_t data_offset = 0;  // file position of the first sample
  std::uint32_t data_size = 0;    // bytes, as the data chunk header says; never past the end of the file
};

// The walk's refusal of a format without channels; readers with a text of their own replace it.
inline constexpr std::string_view kWavZeroChannels = "invalid WAV format: 0 channels";

// The file's size for the bound checks: fstat of the stream's descriptor.
std::expected<std::uint64_t, std::string> wav_stream_size(std::FILE* file);

// Walks `file` from its start. Error texts, in walk order: "riff: <cause>", "Not a RIFF/WAVE file",
// "fmt: <cause>" (also a chunk larger than what is left), "fmt chunk too small: <size>",
// "skip [a, b, c, d]: <cause>", "no fmt chunk", "no data chunk",
// "data: chunk of <n> bytes runs past the end of the file (<m> bytes left)", then the format checks
// "invalid WAV format: 0 channels", "invalid WAV format: sample rate 0" and
// "invalid WAV format: block align <a> for <c> channels of <b> bits" (only for 8 bits or more).
// The file is left positioned at the first sample.
std::expected<WavLayout, std::string> walk_wav_chunks(std::FILE* file);

}  // namespace fw::audio
