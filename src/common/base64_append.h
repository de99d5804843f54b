// Standard Base64 (RFC 4648, "+" and "/", "=" padding) appended to a growing text, so that large
// contents can be encoded chunk by chunk into one answer. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fw {

// Appends the encoding of `bytes`. Chunks whose sizes are multiples of three concatenate to the
// encoding of the whole; only the last chunk may end in padding.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

// The length of the encoding of `size` bytes.
constexpr std::size_t base64_length(std::size_t size) { return (size + 2) / 3 * 4; }

}  // namespace fw
