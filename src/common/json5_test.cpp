/*
 * Exercises the JSON5 reader through parse alone. Accepted texts are paired with strict JSON, and
 * json::parse supplies the expected value, so those cases also depend on the strict reader. Values
 * that strict JSON cannot spell, or that plain equality cannot tell apart, get their own test.
 * Refusals are matched word for word, position included, so rewording an error means editing the
 * table here.
 */
#include "common/json5.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace fw::json5 {
namespace {

// Each JSON5 text against the same value written as strict JSON, read by the strict reader.
TEST(Json5Parse, ReadsTheGrammarAsStrictJsonWouldSpellIt) {
  struct Case {
    const char* json5;
    const char* json;
  };
  const Case cases[] = {
      {"{}", "{}"},
      {"  [1, 2, 3]  ", "[1,2,3]"},
      {"// lead\n{a: 1 /* inner */, // tail\n}", R"({"a":1})"},
      {"/* only */ null", "null"},
      {"[1, 2,]", "[1,2]"},
      {"{a: 1, b: [true, false,],}", R"({"a":1,"b":[true,false]})"},
      {"{$_key9: 1, _: 2, $: 3}", R"({"$_key9":1,"_":2,"$":3})"},
      {"{\\u0061b: 1}", R"({"ab":1})"},
      {"{ünï: 1}", R"({"ünï":1})"},
      {"{'single': 'it\\'s \"x\"'}", R"({"single":"it's \"x\""})"},
      {"\"say \\'hi\\'\"", R"("say 'hi'")"},
      {"'a\\\nb'", R"("ab")"},
      {"'a\\\r\nb'", R"("ab")"},
      {"'\\x41\\u00e9\\ud83d\\ude00'", R"("Aé😀")"},
      {"'\\b\\f\\n\\r\\t\\v\\0\\q'", "\"\\b\\f\\n\\r\\t\\u000b\\u0000q\""},
      {"'\\u2028 and \\u2029'", "\"\u2028 and \u2029\""},
      {"0x1F", "31"},
      {"-0XFF", "-255"},
      {"0x10000000000000000", "18446744073709551616.0"},
      {".5", "0.5"},
      {"5.", "5.0"},
      {"+1", "1"},
      {"-.25e1", "-2.5"},
      {"1e3", "1000.0"},
      {"[18446744073709551615, -9223372036854775808]", "[18446744073709551615,-9223372036854775808]"},
      {"\xEF\xBB\xBF{a:\xC2\xA0" "1}", R"({"a":1})"},
      {"{a: 1, a: 2}", R"({"a":2})"},
      {"{\"mcp\": {framewell: {type: 'local',},},}", R"({"mcp":{"framewell":{"type":"local"}}})"},
  };
  // The ASSERT lines leave the whole test at the first failing text, so later cases do not run.
  // They must come before the dereferences, since reading *got or *want from a refusal is
  // undefined.
  for (const Case& c : cases) {
    auto got = parse(c.json5);
    ASSERT_TRUE(got) << c.json5 << ": " << got.error();
    auto want = json::parse(c.json);
    ASSERT_TRUE(want) << c.json;
    EXPECT_EQ(*got, *want) << c.json5;
    // Equality in nlohmann::json compares numbers across kinds, so 5 equals 5.0 and the line above
    // would accept either. This check sees the outermost value alone, so a case about a number's
    // kind belongs at the top level, as "5." and "0x1F" are.
    EXPECT_EQ(got->type(), want->type()) << c.json5;
  }
}

TEST(Json5Parse, InfinityNaNAndNegativeZeroAreFloats) {
  auto values = parse("[Infinity, -Infinity, +Infinity, NaN, -NaN, -0]");
  ASSERT_TRUE(values) << values.error();
  const auto& v = *values;
  EXPECT_EQ(v[0].get<double>(), INFINITY);
  EXPECT_EQ(v[1].get<double>(), -INFINITY);
  EXPECT_EQ(v[2].get<double>(), INFINITY);
  // NaN compares unequal to everything, itself included, so EXPECT_EQ cannot be used here.
  EXPECT_TRUE(std::isnan(v[3].get<double>()));
  EXPECT_TRUE(std::isnan(v[4].get<double>()));
  EXPECT_TRUE(v[5].is_number_float());
  // -0.0 == 0.0 holds, so the sign has to be read from the sign bit.
  EXPECT_TRUE(std::signbit(v[5].get<double>()));
}

// Refusals name what went wrong and where (line and column from 1, columns in characters).
TEST(Json5Parse, RefusesWithLineAndColumn) {
  // The text is a std::string because the nesting case is built at run time.
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "empty JSON5 text: expected a value at line 1 column 1"},
      {"  // nothing\n", "empty JSON5 text: expected a value at line 2 column 1"},
      {"{", "unexpected end of input: expected a key at line 1 column 2"},
      {"{a 1}", "unexpected '1': expected ':' at line 1 column 4"},
      {"{\n  \"é\": 1,\n  x: 2 3}", "unexpected '3': expected ',' or '}' at line 3 column 8"},
      {"[1,,2]", "unexpected ',': expected a value at line 1 column 4"},
      {"[,]", "unexpected ',': expected a value at line 1 column 2"},
      {"{1: 2}", "unexpected '1': expected a key at line 1 column 2"},
      {"'abc", "unterminated string at line 1 column 5"},
      {"'a\nb'", "line break inside a string at line 1 column 3"},
      {"'\\1'", "invalid escape \\1 at line 1 column 2"},
      {"'\\01'", "invalid escape: a digit follows \\0 at line 1 column 2"},
      {"'\\xZ1'", "invalid \\x escape: expected two hexadecimal digits at line 1 column 2"},
      {"'\\u12'", "invalid \\u escape: expected four hexadecimal digits at line 1 column 6"},
      {"/* open", "unterminated block comment at line 1 column 1"},
      {"012", "a number may not start with 0 followed by digits at line 1 column 1"},
      {"0x", "hexadecimal number without digits at line 1 column 1"},
      {"1e", "exponent without digits at line 1 column 1"},
      {"12abc", "unexpected 'a' in a number at line 1 column 3"},
      {"+", "unexpected '+': expected a value at line 1 column 1"},
      {"tru", "unexpected 't' at line 1 column 1"},
      {"{} {}", "unexpected '{' after the value at line 1 column 4"},
      {"[1]\x01", "unexpected character U+0001 after the value at line 1 column 4"},
      {"'\xFF'", "invalid UTF-8 in a string at line 1 column 2"},
      {std::string(513, '[') + std::string(513, ']'), "nesting deeper than 512 levels at line 1 column 513"},
  };
  for (const Case& c : cases) {
    auto got = parse(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.message) << c.text;
  }
  // Pins the other side of the limit: 512 levels pass, and the 513th bracket is the one refused
  // above.
  EXPECT_TRUE(parse(std::string(512, '[') + std::string(512, ']')));
}

}  // namespace
}  // namespace fw::json5
