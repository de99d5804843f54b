/*
 * Fills a fixed buffer with random bytes from the kernel and returns it as text.
 */
#include "lib/invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "common/z85.h"

namespace fw {

std::expected<std::string, std::string> generate_invoke_key() {
  std::array<std::uint8_t, kInvokeKeyBytes> bytes{};
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each pass
  // continues at filled.
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fmt::format("getrandom: {}", std::strerror(errno)));
    filled += static_cast<size_t>(n);
  }
  return z85::encode(bytes);
}

}  // namespace fw
