/*
 * Checks both directions of the encoding against a known pair, by round trips and by the exact
 * error texts.
 */
#include "common/z85.h"

#include <gtest/gtest.h>

#include <random>

namespace fw::z85 {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(encode(bytes), "HelloWorld");
  EXPECT_EQ(decode("HelloWorld"), bytes);
}

TEST(Z85, RoundTripsRandomBytesAndExtremes) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (size_t length : {0u, 4u, 16u, 64u, 400u}) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    auto text = encode(bytes);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), length / 4 * 5);
    EXPECT_EQ(decode(*text), bytes);
  }
  // All ones is the largest group value that decode accepts; all zeros must keep its leading '0'
  // digits, five per group.
  const std::vector<std::uint8_t> ones(8, 0xFF), zeros(8, 0x00);
  EXPECT_EQ(decode(*encode(ones)), ones);
  EXPECT_EQ(encode(zeros), "0000000000");
}

TEST(Z85, RefusesBadInput) {
  EXPECT_EQ(encode(std::vector<std::uint8_t>(5)).error(), "z85 encode: length 5 is not a multiple of 4");
  EXPECT_EQ(decode("Hello1").error(), "z85 decode: length 6 is not a multiple of 5");
  // '~' is not in the alphabet, and the reported index counts from 0.
  EXPECT_EQ(decode("Hel~o").error(), "z85 decode: invalid character at 3");
  EXPECT_EQ(decode("%nSc1").error(), "z85 decode: group at 0 exceeds 32 bits");  // 0xFFFFFFFF + 1
}

}  // namespace
}  // namespace fw::z85
