// Plain PCM/float WAV files for the voice clean-up: where the samples lie (through the shared RIFF
// walk), and a writer of the canonical 44-byte header (RIFF, "fmt " of 16 bytes, "data"). Used by the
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
  std::uint64_t data_bytes = 0;   // as declared (the walk refuses a chunk past the end of the file)
  std::uint64_t frames() const;   // total samples (u32 count) / channels
};

// Reads the header of `path`. Errors: "open <path>: <cause>", the walk's texts (wav_layout.h),
// "unsupported WAV format: code=<c>, bits=<b>" (PCM of 8 to 32 bits and 32-bit float are read), and
// for a format of no channels "WAV source declares zero channels: <path>".
std::expected<PcmWavLayout, std::string> read_pcm_wav_layout(const std::filesystem::path& path);

// True when `path` opens as a WAV file and holds at least one frame.
bool is_usable_wav(const std::filesystem::path& path);

// Writes the 44-byte header for `spec` (format 1 for integer samples, 3 for float) with `data_bytes`
// as the data size. The caller positions the stream (normally at 0).
bool write_plain_wav_header(std::FILE* file, const WavSpec& spec, std::uint32_t data_bytes);

}  // namespace fw::audio
