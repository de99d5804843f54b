#include "common/utf8.h"

#include <gtest/gtest.h>

namespace fw::utf8 {
namespace {

using namespace std::string_literals;

// The validator refuses every form Unicode calls ill-formed and keeps the well-formed edges.
TEST(Utf8, ValidatesByTheUnicodeRules) {
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii with NUL", "a\0b"s, true},
      {"two-byte", "\xC3\xA9", true},
      {"last BMP before surrogates", "\xED\x9F\xBF", true},
      {"first after surrogates", "\xEE\x80\x80", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"overlong NUL C0 80", "\xC0\x80", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
      {"high surrogate", "\xED\xA0\x80", false},
      {"low surrogate", "\xED\xBF\xBF", false},
      {"U+110000", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"lone continuation", "\x80", false},
      {"truncated at the end", "a\xE2\x82", false},
      {"continuation missing mid-text", "\xE2\x28\xA1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid(c.bytes), c.valid) << c.name;
}

TEST(Utf8, DecodesCodePointsWithTheirLength) {
  EXPECT_EQ(decode_at("\xE2\x82\xAC", 0), (std::pair<char32_t, std::size_t>{0x20AC, 3}));
  EXPECT_EQ(decode_at("x\xF0\x9F\x98\x80", 1), (std::pair<char32_t, std::size_t>{0x1F600, 4}));
  EXPECT_EQ(decode_at("\xED\xA0\x80", 0), std::nullopt);
}

// One U+FFFD per maximal ill-formed part, so a broken sequence never swallows the byte after it.
TEST(Utf8, LossyReplacesEachMaximalIllFormedPart) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(lossy("ok"), "ok");
  EXPECT_EQ(lossy("a\xE2\x82z"), "a" + r + "z");
  EXPECT_EQ(lossy("\xC0\x80"), r + r);
  EXPECT_EQ(lossy("\xED\xA0\x80"), r + r + r);
  EXPECT_EQ(lossy("\xF0\x9F\x98"), r);
  EXPECT_EQ(lossy("\xFF\xC3\xA9"), r + "\xC3\xA9");
}

// Code points keep their own bytes; an ill-formed part is one U+FFFD, as in `lossy`.
TEST(Utf8, CodePointsWithTheirBytes) {
  const auto points = code_points("a\xF0\x9F\x98\x80\xE2\x82z");
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].value, U'a');
  EXPECT_EQ(points[1].value, U'\U0001F600');
  EXPECT_EQ(points[1].bytes, "\xF0\x9F\x98\x80");
  EXPECT_EQ(points[2].value, U'\uFFFD');
  EXPECT_EQ(points[2].bytes, "\xEF\xBF\xBD");
  EXPECT_EQ(points[3].bytes, "z");
  EXPECT_TRUE(code_points("").empty());
}

}  // namespace
}  // namespace fw::utf8
