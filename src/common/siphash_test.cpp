#include "common/siphash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw {
namespace {

// SipHash-1-3-64 with both keys zero, as the library names poster files: the reference
// implementation's outputs for the messages 00 01 02 … of each length (around the 8-byte block).
TEST(SipHash13_64, ReferenceVectorsWithZeroKeys) {
  const std::pair<std::size_t, std::uint64_t> vectors[] = {
      {0, 0xd1fba762150c532cULL},  {1, 0x68a914128e01e473ULL},  {2, 0x010bac45c41e3669ULL},
      {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},  {9, 0x75927f9d95124362ULL},
      {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL}, {17, 0x4883c49a2c009c1dULL},
  };
  for (const auto& [length, expected] : vectors) {
    std::vector<std::uint8_t> message(length);
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ((siphash_64<1, 3>(0, 0, message)), expected) << length << " bytes";
  }
  // A poster name: the path's text followed by one byte 0xFF.
  EXPECT_EQ(siphash13_64(0, 0, std::string("/a/b.png") + '\xFF'), 0xb7707be3fc1cb6c5ULL);
}

}  // namespace
}  // namespace fw
