// Decoding of any audio source (compressed audio, a video's sound, WAV of any depth and rate) to
// 16-bit little-endian PCM WAV at 48 kHz, cached per source in
// "$XDG_CACHE_HOME/Framewell/voice-sources/<sha256>/source.wav". Blocking; callers run it on the
// blocking pool. No in-memory state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace fw::audio {

inline constexpr std::uint32_t kDecodedSampleRate = 48000;

// SHA-256 (64 hex) of the path text, the size (u64 LE) and the modification time in nanoseconds
// since the epoch (u128 LE, 0 when unknown or before 1970).
std::string voice_source_cache_key(const std::string& path_text, std::uint64_t size, unsigned __int128 mtime_ns);

// "<cache>/Framewell/voice-sources", or "No cache directory available".
std::expected<std::filesystem::path, std::string> voice_sources_cache_root();

// Decodes the first audio stream of `source` into `output` (the 44-byte header, then the samples).
// Error: the decoder's message (the caller words the failure).
std::expected<void, std::string> decode_audio_to_wav(const std::filesystem::path& source,
                                                    const std::filesystem::path& output);

// The cached "source.wav" of `source`, converting on a miss. Errors: "<stat cause>",
// "No cache directory available", "Could not read an audio track from <path>: <message>",
// "Could not save decoded voice source: <cause>".
std::expected<std::filesystem::path, std::string> decode_voice_source(const std::filesystem::path& source);

// The bytes of the decoded WAV; refuses a path that is not an existing absolute regular file with
// "Audio source must be an existing absolute file path".
std::expected<std::vector<std::uint8_t>, std::string> decode_audio_for_render_bytes(const std::string& source_path);

}  // namespace fw::audio
