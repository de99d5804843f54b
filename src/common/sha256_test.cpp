#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace fw {
namespace {

// The FIPS 180-2 examples, and bytes that are not text (a NUL does not end the input).
TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string_view("\0\xff", 2)),
            "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8");
}

// The streamed form gives the same digests for input fed in uneven chunks, and finishes once.
TEST(Sha256Test, StreamedDigestsMatchWholeOnes) {
  for (const std::string& input : {std::string(), std::string("abc"), std::string(1000000, 'a'), std::string("\0\xff", 2)}) {
    Sha256Stream stream;
    for (std::size_t at = 0, step = 1; at < input.size(); at += step, step = step * 3 + 1) {
      stream.update(std::string_view(input).substr(at, step));
    }
    EXPECT_EQ(stream.finish_hex(), sha256_hex(input)) << input.size();
    EXPECT_EQ(stream.finish_hex(), sha256_hex(input));
  }
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace fw
