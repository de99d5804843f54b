// Test support of the export area's audio tests: an in-memory AudioFile whose every step can be made
// to fail, and raw audio bodies.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "export/render_audio_wav.h"

namespace fw::exports::testing {

// An in-memory file; write number `fail_write` (0-based) or a seek fails with "disk gone".
class MemoryFile final : public AudioFile {
 public:
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  std::optional<int> fail_write;
  bool fail_seek_start = false, fail_seek_end = false;
  int writes = 0;
  std::vector<std::size_t> sizes;  // of each write

  std::expected<void, std::string> seek_start() override {
    if (fail_seek_start) return std::unexpected(std::string("disk gone"));
    at = 0;
    return {};
  }
  std::expected<void, std::string> seek_end() override {
    if (fail_seek_end) return std::unexpected(std::string("disk gone"));
    at = bytes.size();
    return {};
  }
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> data) override {
    if (fail_write && *fail_write == writes) return std::unexpected(std::string("disk gone"));
    ++writes;
    sizes.push_back(data.size());
    if (bytes.size() < at + data.size()) bytes.resize(at + data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    at += data.size();
    return {};
  }
};

// A raw audio body: `ms` as a big-endian i64, then the samples as little-endian f32.
inline std::vector<std::uint8_t> raw_audio_body(std::int64_t ms, const std::vector<float>& samples) {
  std::vector<std::uint8_t> out(8 + samples.size() * 4);
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(ms) >> (56 - 8 * i));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(samples[i]);
    for (std::size_t b = 0; b < 4; ++b) out[8 + i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return out;
}

}  // namespace fw::exports::testing
