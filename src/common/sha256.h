// SHA-256 digests (OpenSSL) in lowercase hexadecimal: of bytes in memory, or fed in chunks. Any
// thread; one Sha256Stream per thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace fw {

// 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// A digest fed chunk by chunk. Move-only; finish_hex() ends it (later calls answer the same text).
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;
  ~Sha256Stream();

  void update(std::span<const std::byte> chunk);
  void update(std::string_view chunk) { update(std::as_bytes(std::span(chunk.data(), chunk.size()))); }
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fw
