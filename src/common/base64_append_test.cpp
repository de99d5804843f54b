/*
 * Checks the encoder against known pairs, both in one call and in pieces, along with the length
 * formula that sizes its output.
 */
#include "common/base64_append.h"

#include <gtest/gtest.h>

#include <string>

namespace fw {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// RFC 4648 test vectors, whole and in chunks of three bytes.
TEST(Base64Append, EncodesTheRfcVectorsWholeAndInChunks) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [input, expected] : cases) {
    // The prefix shows that existing text is kept.
    std::string whole = "p:";
    append_base64(whole, bytes_of(input));
    EXPECT_EQ(whole, "p:" + std::string(expected));
    std::string chunked;
    // Three-byte pieces leave padding only at the end; "foob" goes in as "foo" and "b", giving
    // "Zm9v" and "Yg==".
    for (std::size_t at = 0; at < input.size(); at += 3) append_base64(chunked, bytes_of(input.substr(at, 3)));
    EXPECT_EQ(chunked, expected);
    EXPECT_EQ(base64_length(input.size()), expected.size());
  }
}

}  // namespace
}  // namespace fw
