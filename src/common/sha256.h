// SHA-256 digests. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// The SHA-256 digest of `bytes` as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace fw
