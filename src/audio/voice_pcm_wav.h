// Plain PCM/float WAV files for the voice clean-up: a header reader that reports where the samples
// lie, and a writer of the canonical 44-byte header (RIFF, "fmt " of 16 bytes, "data"). Used by the
// decoder and the preview slicer. No state; any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>

#include "audio/wav_file.h"

namespace fw::audio {

struct PcmWavLayout {
  WavSpec spec;
  std::uint64_t data_offset = 0;  // first byte of the samples
  std::uint64_t data_bytes = 0;   // as declared, cut to what the file holds
  std::uint64_t frames() const;   // total samples (u32 count) / channels
};

// Reads the header of `path`. Errors: "open <path>: <cause>", "not a WAV file", "no fmt chunk",
// "no data chunk", "unsupported WAV format: code=<c>, bits=<b>", and for a format of no channels
// "WAV source declares zero channels: <path>".
std::expected<PcmWavLayout, std::string> read_pcm_wav_layout(const std::filesystem::path& path);

// True when `path` opens as a WAV file and holds at least one frame.
bool is_usable_wav(const std::filesystem::path& path);

// Writes the 44-byte header for `spec` (format 1 for integer samples, 3 for float) with `data_bytes`
// as the data size. The caller positions the stream (normally at 0).
bool write_plain_wav_header(std::FILE* file, const WavSpec& spec, std::uint32_t data_bytes);

}  // namespace fw::audio
