// Helpers for the audio tests: scratch folders and hand-made WAV bytes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fw::audio::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp replaces the six X's inside the buffer it is given, so the pattern has to be a
    // writable string that outlives the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "fw-audio-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
  // Stream-buffer iterators copy raw bytes, whitespace included; a file that cannot be opened
  // yields an empty vector.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The caller must make sure that at + 4 does not pass the end, as nothing is checked here. Bytes
// 10 27 00 00 (hex) give 0x2710, which is 10000.
inline std::uint32_t le32_at(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Builds RIFF files chunk by chunk; odd chunks get their pad byte.
struct RiffBuilder {
  // The four zeros are the RIFF size field. chunk() only appends, so they stay 0 however many
  // chunks follow.
  std::vector<unsigned char> bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};

  void u16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  }
  void u32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  RiffBuilder& chunk(const char id[4], const std::vector<unsigned char>& body, bool pad = true) {
    bytes.insert(bytes.end(), id, id + 4);
    // The size counts the body without its pad byte: a 3-byte body records 3 but takes 4 bytes.
    // Passing pad = false leaves that byte out.
    u32(bytes, static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (pad && body.size() % 2 == 1) bytes.push_back(0);
    return *this;
  }
  RiffBuilder& fmt(std::uint16_t code, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    std::vector<unsigned char> body;
    u16(body, code);
    u16(body, channels);
    u32(body, rate);
    // Bytes per second, then bytes per frame: 48000 Hz, 2 channels and 16 bits give 192000 and 4.
    u32(body, rate * channels * (bits / 8));
    u16(body, static_cast<std::uint16_t>(channels * (bits / 8)));
    u16(body, bits);
    return chunk("fmt ", body);
  }
  RiffBuilder& pcm16(const std::vector<std::int16_t>& samples) {
    std::vector<unsigned char> body;
    // The cast keeps the two's complement bits, so -1 is stored as FF FF.
    for (std::int16_t s : samples) u16(body, static_cast<std::uint16_t>(s));
    return chunk("data", body);
  }
  RiffBuilder& f32(const std::vector<float>& samples) {
    std::vector<unsigned char> body;
    for (float s : samples) {
      std::uint32_t bits;
      // Copies the bit pattern rather than converting the value: 1.0f becomes 0x3F800000, stored
      // as 00 00 80 3F.
      std::memcpy(&bits, &s, 4);
      u32(body, bits);
    }
    return chunk("data", body);
  }
};

}  // namespace fw::audio::testing
