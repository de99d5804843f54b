#include "common/siphash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw::config {
namespace {

constexpr std::uint64_t kRefK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kRefK1 = 0x0f0e0d0c0b0a0908ULL;

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

std::string hex_le(std::initializer_list<std::uint64_t> words) {
  std::string out;
  for (std::uint64_t w : words) {
    for (int i = 0; i < 8; ++i) {
      constexpr char digits[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned>((w >> (8 * i)) & 0xff);
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  return out;
}

struct ReferenceVector {
  int c, d, bits;
  std::size_t length;  // message 00 01 .. (length-1) under key 00..0f
  const char* hex;     // output bytes as the reference implementation writes them
};

// Published vectors of the SipHash authors (2-4, 64 and 128 bits) and of the 1-3 variant. Lengths
// around the 8-byte block size guard the tail handling.
TEST(SipHash, MatchesPublishedVectors) {
  const ReferenceVector cases[] = {
      {2, 4, 128, 0, "a3817f04ba25a8e66df67214c7550293"},  {2, 4, 128, 1, "da87c1d86b99af44347659119b22fc45"},
      {2, 4, 128, 2, "8177228da4a45dc7fca38bdef60affe4"},  {2, 4, 128, 7, "a1f1ebbed8dbc153c0b84aa61ff08239"},
      {2, 4, 128, 8, "3b62a9ba6258f5610f83e264f31497b4"},  {2, 4, 128, 9, "264499060ad9baabc47f8b02bb6d71ed"},
      {2, 4, 128, 15, "5493e99933b0a8117e08ec0f97cfc3d9"}, {2, 4, 128, 16, "6ee2a4ca67b054bbfd3315bf85230577"},
      {2, 4, 128, 63, "5150d1772f50834a503e069a973fbd7c"}, {2, 4, 64, 0, "310e0edd47db6f72"},
      {2, 4, 64, 15, "e545be4961ca29a1"},                  {1, 3, 128, 0, "e77ebcb22788a5befd62db6add303001"},
  };
  for (const auto& v : cases) {
    const auto message = counting(v.length);
    std::string got;
    if (v.c == 2 && v.bits == 128) {
      const Hash128 h = siphash_128<2, 4>(kRefK0, kRefK1, message);
      got = hex_le({h.h1, h.h2});
    } else if (v.c == 2) {
      got = hex_le({siphash_64<2, 4>(kRefK0, kRefK1, message)});
    } else {
      const Hash128 h = siphash_128<1, 3>(kRefK0, kRefK1, message);
      got = hex_le({h.h1, h.h2});
    }
    EXPECT_EQ(got, v.hex) << "SipHash-" << v.c << "-" << v.d << "-" << v.bits << " of " << v.length << " bytes";
  }
}

struct GeneratorVector {
  std::uint64_t k0, k1;
  const char* message;
  std::size_t length;
  std::uint64_t h1, h2;
};

// The build's generator hashes the bundle keys in JavaScript; the table only works when both sides
// agree, for every length and for the real keys under the real table key.
TEST(SipHash, AgreesWithTheBundleGenerator) {
  const GeneratorVector vectors[] = {
#include "siphash_vectors.inc"
  };
  ASSERT_GT(std::size(vectors), 65u);
  for (const auto& v : vectors) {
    const Hash128 h = siphash13_128(v.k0, v.k1, std::string_view(v.message, v.length));
    EXPECT_EQ(h, (Hash128{v.h1, v.h2})) << "message of " << v.length << " bytes: " << std::string_view(v.message, v.length);
  }
}

}  // namespace
}  // namespace fw::config
