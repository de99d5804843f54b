/*
 * Splits a raw request body into a big-endian start time and little-endian samples, both assembled
 * by shifts so that the host's byte order does not matter.
 */
#include "export/raw_audio_block.h"

#include <bit>

#include <fmt/format.h>

namespace fw::exports {

std::int64_t read_timestamp_header(std::span<const std::uint8_t> body) {
  std::uint64_t stamp = 0;
  // Each new byte pushes the earlier ones up by 8 bits: six zero bytes, then 01 F4, give 500.
  for (std::size_t i = 0; i < 8; ++i) stamp = (stamp << 8) | body[i];
  return static_cast<std::int64_t>(stamp);
}

std::expected<RawAudioBlock, std::string> read_raw_audio_block(std::span<const std::uint8_t> body) {
  if (body.size() < 8) return std::unexpected(std::string("Payload too small - missing timestamp header"));
  // The check above keeps this subtraction from wrapping. A 20-byte body leaves 12 bytes, three
  // samples.
  if ((body.size() - 8) % 4 != 0)
    return std::unexpected(fmt::format("Audio payload size mismatch: got {} sample bytes", body.size() - 8));
  RawAudioBlock block{read_timestamp_header(body), std::vector<float>((body.size() - 8) / 4)};
  for (std::size_t i = 0; i < block.samples.size(); ++i) {
    const std::uint8_t* b = body.data() + 8 + i * 4;
    block.samples[i] = std::bit_cast<float>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                            std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
  }
  return block;
}

}  // namespace fw::exports
