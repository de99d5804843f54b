/*
 * Converts between bytes and Base64 text, both directions working on one 24-bit number per group
 * of three bytes or four symbols. The encoder takes 6-bit slices from the top down; the decoder
 * maps symbols back through the inverse of the same alphabet and returns an error at the first
 * group that breaks the format, so no partial result reaches the caller.
 */
#include "capture/base64.h"

#include <fmt/format.h>

namespace fw::capture {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: the ranges must follow its order. The -1 for other bytes includes '=',
// which callers therefore test separately.
int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Exact output length, counting a started group as full: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes remain; the missing ones count as zero bits. The single byte 0x4D gives n =
  // 0x4D0000, slices 19 and 16, hence "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (text.empty()) return out;
  if (text.size() % 4 != 0) {
    // Report a bad symbol first, as it says more than the length.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (symbol_value(c) < 0 && c != '=') return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", c, i));
    }
    return std::unexpected(std::string("Invalid input length"));
  }
  out.reserve(text.size() / 4 * 3);
  for (std::size_t block = 0; block < text.size(); block += 4) {
    const bool last = block + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const auto c = static_cast<unsigned char>(text[block + k]);
      if (c == '=') {
        // Padding may stand only in the last two places of the final group, since one byte already
        // needs two symbols.
        if (!last || k < 2) return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", c, block + k));
        values[k] = 0;
        ++padding;
        continue;
      }
      // A symbol after '=' within the group, as in "TQ=A".
      if (padding > 0) return std::unexpected(std::string("Invalid padding"));
      values[k] = symbol_value(c);
      if (values[k] < 0) return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", c, block + k));
    }
    const std::uint32_t n = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    // Bits beyond the decoded bytes must be zero (one text per byte string).
    const std::uint32_t leftover = padding == 2 ? (n & 0xFFFF) : padding == 1 ? (n & 0xFF) : 0;
    // "TR==" gives n = 0x4D1000; the low 16 bits are 0x1000, so 'R' at offset 1 is reported, the
    // last symbol before the padding.
    if (leftover != 0) {
      const std::size_t offset = block + 3 - padding;
      return std::unexpected(
          fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[offset]), offset));
    }
  }
  return out;
}

}  // namespace fw::capture
