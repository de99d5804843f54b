/*
 * Turns numbers into bytes of a fixed order, the same on each host, and path bytes into
 * displayable text.
 */
#include "audio/voice_digest.h"

#include <bit>
#include <cstring>

#include "common/utf8.h"

namespace fw::audio {

void append_le(std::string& out, unsigned __int128 value, int bytes) {
  // Lowest byte first: 0x0102 in two bytes becomes 02, 01.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(static_cast<unsigned char>(value >> (8 * i))));
}

void append_f64_le(std::string& out, double value) {
  append_le(out, std::bit_cast<std::uint64_t>(value), 8);
}

std::string path_display(const std::string& native) { return utf8::lossy(native); }

}  // namespace fw::audio
