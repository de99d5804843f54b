// Images whose headers declare far more pixels than their few bytes hold, for the tests of image
// readers that must measure before they decode. Test code only.
#pragma once

#include <cstdint>
#include <string>

namespace fw::testing {

// A 40-byte lossless WebP whose header declares `width` × `height` (1 to 16384 each).
inline std::string lying_webp(std::uint32_t width, std::uint32_t height) {
  const auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
  };
  const std::uint32_t bits = (width - 1) | ((height - 1) << 14);  // no alpha, version 0
  std::string chunk = "\x2f" + le32(bits) + std::string(15, '\0');
  return "RIFF" + le32(static_cast<std::uint32_t>(12 + chunk.size())) + "WEBP" + "VP8L" +
         le32(static_cast<std::uint32_t>(chunk.size())) + chunk;
}

inline std::uint32_t png_crc(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xffffffffu;
}

// A PNG of a valid signature and IHDR (8-bit RGBA, `width` × `height`) and one empty IDAT.
inline std::string lying_png(std::uint32_t width, std::uint32_t height) {
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff),
                       static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(png_crc(type + data));
  };
  const std::string header = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", "");
}

}  // namespace fw::testing
