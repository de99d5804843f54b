// Failure texts into a caller's error buffer (export helpers).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fw::native {

// Writes `text` into `buffer` when it is not NULL and `capacity` is above 0: at most capacity − 1
// bytes, always NUL-terminated.
inline void write_error_text(char* buffer, int32_t capacity, std::string_view text) {
  if (buffer == nullptr || capacity <= 0) return;
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace fw::native
