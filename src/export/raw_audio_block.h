// The raw audio bodies of `append_render_audio_raw` and `add_composition_audio_raw`: bytes 0 to 7 the
// block's start in ms (signed 64-bit, big-endian), then 32-bit little-endian floats, channels
// interleaved. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace fw::exports {

struct RawAudioBlock {
  std::int64_t timestamp_ms = 0;
  std::vector<float> samples;
};

// Bytes 0 to 7 as a signed 64-bit big-endian number; `body` holds at least 8 bytes.
std::int64_t read_timestamp_header(std::span<const std::uint8_t> body);

// "Payload too small - missing timestamp header" below 8 bytes; "Audio payload size mismatch: got
// <n> sample bytes" when the rest is not whole floats. 8 bytes are a valid empty block.
std::expected<RawAudioBlock, std::string> read_raw_audio_block(std::span<const std::uint8_t> body);

}  // namespace fw::exports
