/*
 * Encodes three bytes at a time into four characters, then pads a remainder of one or two bytes.
 */
#include "common/base64_append.h"

namespace fw {

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t start = out.size();
  // Sized exactly beforehand, so the writes through `at` stay inside the string.
  out.resize(start + base64_length(bytes.size()));
  char* at = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *at++ = kAlphabet[group >> 18];
    *at++ = kAlphabet[(group >> 12) & 63];
    *at++ = kAlphabet[(group >> 6) & 63];
    *at++ = kAlphabet[group & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    // Absent bytes count as zero: "f" (0x66) gives indices 25 and 32, hence "Zg==".
    const std::uint32_t group = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
    *at++ = kAlphabet[group >> 18];
    *at++ = kAlphabet[(group >> 12) & 63];
    *at++ = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *at++ = '=';
  }
}

}  // namespace fw
