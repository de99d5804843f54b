// A plain PNG writer for screenshots: 8-bit RGBA, only IHDR, IDAT and IEND. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace fw::capture {

// Errors: "PNG header error: <cause>" (a width or height of 0 or beyond 2^31 − 1), "PNG write error:
// <cause>" (pixels not exactly width × height × 4 bytes, compression failure).
std::expected<std::vector<std::uint8_t>, std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> pixels);

}  // namespace fw::capture
