// Brotli (RFC 7932) decoding of the bundle's streams, through libbrotlidec. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fw::config {

// The whole decoded stream, or nothing when the stream is truncated, corrupt or followed by extra
// bytes. The output starts with a capacity of `expected_size` bytes (the input length when 0) and
// grows through 4,096-byte output windows; the whole input is handed to the decoder at once. The
// caller owns the result.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream,
                                                       std::size_t expected_size = 0);

}  // namespace fw::config
