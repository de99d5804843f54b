// Checks shared by the three image encoders (internal to the export area).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <fmt/format.h>

namespace fw::exports {

// The cause text when `pixels` is not exactly width × height × channels bytes or a side is 0.
inline std::expected<void, std::string> check_pixel_buffer(std::span<const std::uint8_t> pixels,
                                                           std::uint32_t width, std::uint32_t height,
                                                           unsigned channels) {
  if (width == 0 || height == 0) return std::unexpected(fmt::format("image of {}x{} pixels is empty", width, height));
  const unsigned __int128 expected = static_cast<unsigned __int128>(width) * height * channels;
  if (expected != pixels.size()) {
    return std::unexpected(fmt::format("pixel buffer of {} bytes does not hold {}x{} pixels of {} bytes",
                                       pixels.size(), width, height, channels));
  }
  return {};
}

// The cause text when a side is above `limit` pixels.
inline std::expected<void, std::string> check_side_limit(std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t limit) {
  if (width > limit || height > limit) {
    return std::unexpected(fmt::format("image of {}x{} pixels is larger than {} pixels on a side", width, height, limit));
  }
  return {};
}

}  // namespace fw::exports
