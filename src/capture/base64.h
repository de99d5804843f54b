// Standard Base64 (RFC 4648, "+" and "/", "=" padding). Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw::capture {

std::string encode_base64(std::span<const std::uint8_t> bytes);
// Strict: padding required, no white space, no bits left over. Causes: "Invalid symbol <byte>,
// offset <n>.", "Invalid last symbol <byte>, offset <n>.", "Invalid padding", "Invalid input length".
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

}  // namespace fw::capture
