// Where an encoder puts its bytes: memory, or the descriptor of an export's temporary file.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace fw::exports {

// Receives an encoded file in order, one run of bytes at a time. Not thread-safe: one encoder writes at a time.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes` or fails with the cause as text (the system's text for a file).
  virtual std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) = 0;
};

// Collects the bytes in memory; `bytes` is the caller's to move out.
class ByteVectorSink final : public ByteSink {
 public:
  std::expected<void, std::string> write(std::span<const std::uint8_t> data) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {};
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace fw::exports
