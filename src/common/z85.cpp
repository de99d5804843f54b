/*
 * Writes each 4 bytes, read as a big-endian 32-bit number, as five base-85 digits with the most
 * significant first, and reads them back. The decoding table is computed from the alphabet at
 * compile time, so the two directions cannot disagree. A wrong length is refused before any work,
 * and empty input gives empty output.
 */
#include "common/z85.h"

#include <array>

#include <fmt/format.h>

namespace fw::z85 {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

constexpr std::array<int, 256> make_decoder() {
  std::array<int, 256> table{};
  // -1 marks characters outside the alphabet; 0 could not, being the value of the digit '0'.
  for (auto& entry : table) entry = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}
constexpr std::array<int, 256> kDecoder = make_decoder();

}  // namespace

std::expected<std::string, std::string> encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return std::unexpected(fmt::format("z85 encode: length {} is not a multiple of 4", bytes.size()));
  }
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Remainders come out lowest digit first, hence the backward fill. Five digits are enough
    // because 85^5 = 4'437'053'125 exceeds 2^32.
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
  if (text.size() % 5 != 0) {
    return std::unexpected(fmt::format("z85 decode: length {} is not a multiple of 5", text.size()));
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (size_t i = 0; i < text.size(); i += 5) {
    // Five digits can reach 4'437'053'124, more than 32 bits hold, so the sum is kept in 64 bits
    // for the check below to see the excess.
    std::uint64_t value = 0;
    for (size_t k = 0; k < 5; ++k) {
      int digit = kDecoder[static_cast<unsigned char>(text[i + k])];
      if (digit < 0) return std::unexpected(fmt::format("z85 decode: invalid character at {}", i + k));
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFull) {
      return std::unexpected(fmt::format("z85 decode: group at {} exceeds 32 bits", i));
    }
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

}  // namespace fw::z85
