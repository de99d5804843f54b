// The per-launch invoke key that pages present with every command.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace fw {

inline constexpr std::size_t kInvokeKeyBytes = 16;  // 20 characters of Z85 text

// 16 bytes of system randomness (getrandom) as Z85 text. Error: "getrandom: <cause>".
std::expected<std::string, std::string> generate_invoke_key();

}  // namespace fw
