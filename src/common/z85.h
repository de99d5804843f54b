// Z85: ZeroMQ's printable encoding of binary data, 5 characters for every 4 bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw::z85 {

// Encodes `bytes`, whose length must be a multiple of 4.
// Error: "z85 encode: length <n> is not a multiple of 4".
std::expected<std::string, std::string> encode(std::span<const std::uint8_t> bytes);

// Decodes `text`, whose length must be a multiple of 5 and whose characters are of the Z85 alphabet.
// Errors: "z85 decode: length <n> is not a multiple of 5", "z85 decode: invalid character at <i>",
// "z85 decode: group at <i> exceeds 32 bits".
std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

}  // namespace fw::z85
