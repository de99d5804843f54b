/*
 * Pins the strict reader and the canonical writer against each other and against literal text. The
 * parse tests look at number kinds, repeated keys, error wording and nesting. The write tests
 * compare exact bytes, and run strings and floats through both the whole-value writer or formatter
 * and the append functions, which must agree. The last test sends text through both halves. A
 * deliberate change to the output form therefore has to be made in these tables as well.
 */
#include "common/json.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace fw::json {
namespace {

using nlohmann::json;

// Number kinds decide how integer fields read a value, so each spelling must land in its kind.
TEST(JsonParse, NumberKinds) {
  struct Case {
    const char* text;
    json::value_t kind;
  };
  // The large values sit on the edges of the integer kinds: 18446744073709551615 is 2^64-1 and
  // -9223372036854775808 is -2^63, and one step beyond either becomes a float. "-0" is a float
  // because an integer would lose the sign. A fraction or an exponent makes a float even when the
  // value is whole, as in 3.0 and 1e3.
  const Case cases[] = {
      {"3", json::value_t::number_unsigned},
      {"0", json::value_t::number_unsigned},
      {"18446744073709551615", json::value_t::number_unsigned},
      {"-1", json::value_t::number_integer},
      {"-9223372036854775808", json::value_t::number_integer},
      {"3.0", json::value_t::number_float},
      {"1e3", json::value_t::number_float},
      {"6E1", json::value_t::number_float},
      {"-0", json::value_t::number_float},
      {"18446744073709551616", json::value_t::number_float},
      {"-9223372036854775809", json::value_t::number_float},
  };
  for (const Case& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error();
    EXPECT_EQ(value->type(), c.kind) << c.text;
  }
  auto negative_zero = parse("-0");
  EXPECT_TRUE(std::signbit(negative_zero->get<double>()));
  // 2^64 is a power of two, so a double holds it exactly and plain equality is sound.
  EXPECT_EQ(parse("18446744073709551616")->get<double>(), 18446744073709551616.0);
}

TEST(JsonParse, StructureAndRepeatedKeys) {
  auto value = parse(" {\"b\": [1, {\"c\": null}], \"a\": 1, \"a\": \"last\"} \n");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)["a"], "last");
  EXPECT_TRUE((*value)["b"][1]["c"].is_null());
  // Value sorts its keys, so "a" comes out ahead of "b" although the text began with "b".
  EXPECT_EQ(write(*value), R"({"a":"last","b":[1,{"c":null}]})");

  auto ordered = parse_ordered(R"({"z": 1, "a": 2, "z": 3})");
  ASSERT_TRUE(ordered);
  // The repeated key keeps the place of its first appearance and takes the last value: z stays in
  // front but holds 3.
  EXPECT_EQ(write(*ordered), R"({"z":3,"a":2})");
}

TEST(JsonParse, ErrorsSayWhatAndWhere) {
  // The last two are well-formed in shape but still refused: one string holds a byte that is not
  // UTF-8, and 1e400 is too large for a double.
  const char* bad[] = {"", "tru", "{\"a\" 1}", "[1,]", "1 2", "\"a\xff\"", "1e400"};
  for (const char* text : bad) {
    auto value = parse(text);
    ASSERT_FALSE(value) << text;
    // The library's exception tag must not reach callers, whatever the kind of error.
    EXPECT_EQ(value.error().find("json.exception"), std::string::npos) << value.error();
  }
  EXPECT_EQ(parse("[1,]").error(),
            "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal: "
            "line 1, column 4");
}

TEST(JsonParse, RefusesRunawayNesting) {
  // The brackets are never closed, so a reader that went on to the end would complain about
  // missing input. Getting the recursion message shows that it stopped at the depth limit instead.
  std::string deep(100000, '[');
  auto value = parse(deep);
  ASSERT_FALSE(value);
  EXPECT_TRUE(value.error().starts_with("recursion limit exceeded")) << value.error();
  std::string fine = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(parse(fine));
}

TEST(JsonWrite, PrettyAndCompactBytes) {
  auto value = parse(R"({"zeta": [1, -2, 3.5, true, null], "alpha": {}, "list": [], "nested": {"k": "v"}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(write(*value), R"({"alpha":{},"list":[],"nested":{"k":"v"},"zeta":[1,-2,3.5,true,null]})");
  // Empty containers stay on one line even in the pretty style, and no line break follows the last
  // brace.
  EXPECT_EQ(write(*value, Style::Pretty),
            "{\n"
            "  \"alpha\": {},\n"
            "  \"list\": [],\n"
            "  \"nested\": {\n"
            "    \"k\": \"v\"\n"
            "  },\n"
            "  \"zeta\": [\n"
            "    1,\n"
            "    -2,\n"
            "    3.5,\n"
            "    true,\n"
            "    null\n"
            "  ]\n"
            "}");
  EXPECT_EQ(write(Value::object(), Style::Pretty), "{}");
  EXPECT_EQ(write(Value(7), Style::Pretty), "7");
}

TEST(JsonWrite, KeyOrders) {
  // Value sorts by bytes: upper case before lower case, UTF-8 after ASCII.
  Value sorted;
  sorted["b"] = 1;
  sorted["\xc3\xa9"] = 2;
  sorted["B"] = 3;
  sorted["a"] = 4;
  EXPECT_EQ(write(sorted), "{\"B\":3,\"a\":4,\"b\":1,\"\xc3\xa9\":2}");
  // OrderedValue writes keys as they were inserted, so b stays ahead of a.
  OrderedValue ordered;
  ordered["b"] = 1;
  ordered["a"] = 2;
  ordered["c"] = OrderedValue::array({1});
  EXPECT_EQ(write(ordered, Style::Pretty), "{\n  \"b\": 1,\n  \"a\": 2,\n  \"c\": [\n    1\n  ]\n}");
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The explicit length 4 keeps the leading NUL in the string. Byte 0x7f and "/" pass through
  // unescaped. Literals such as "a\xff" "b" are split because a hex escape would otherwise swallow
  // the b as another digit.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5\""},
      {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},                      // stray byte
      {"a\xe2\x82", "\"a\xef\xbf\xbd\""},                          // truncated sequence: one U+FFFD
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // surrogate
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // overlong
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write(Value(c.in)), c.out) << c.in;
    // Starting from a non-empty string shows that the append functions add to the text and do not
    // replace it.
    std::string appended = "[";
    append_string(appended, c.in);
    EXPECT_EQ(appended, "[" + c.out) << c.in;
  }
  // Keys go through the same escaping.
  Value object;
  object["a\nb"] = 1;
  EXPECT_EQ(write(object), "{\"a\\nb\":1}");
}

TEST(JsonWrite, FloatForms) {
  struct Case {
    double in;
    const char* out;
  };
  // The pairs straddle the two switches of form: 0.000012345 (exponent -5) is plain while 1.5e-6
  // is scientific, and 1e15 is plain while 1e16 is scientific. Whole values keep ".0" so that they
  // read back as floats.
  const Case cases[] = {
      {1920.0, "1920.0"},
      {0.5, "0.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {3.5, "3.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {1e-7, "1e-7"},
      {1.5e-6, "1.5e-6"},
      {1e15, "1000000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e16, "1e16"},
      {1.5e20, "1.5e20"},
      {1e21, "1e21"},
      {-2.5e-300, "-2.5e-300"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_float(c.in), c.out) << c.out;
    std::string appended = "x";
    append_float(appended, c.in);
    EXPECT_EQ(appended, std::string("x") + c.out);
  }
  EXPECT_EQ(write(Value::array({1.0, -0.0, std::numeric_limits<double>::infinity()})), "[1.0,-0.0,null]");
}

TEST(JsonWrite, AppendedIntegersMatchTheWriter) {
  std::string out;
  // The loop variable's type selects the overload, so the unsigned maximum and the signed minimum
  // each go through their own.
  for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{7}, std::numeric_limits<std::uint64_t>::max()}) {
    append_integer(out, n);
    out += ' ';
  }
  for (std::int64_t n : {std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    append_integer(out, n);
    out += ' ';
  }
  EXPECT_EQ(out, "0 7 18446744073709551615 -1 -9223372036854775808 ");
  EXPECT_EQ(write(Value::array({std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min()})),
            "[18446744073709551615,-9223372036854775808]");
}

TEST(JsonWrite, RoundTripKeepsNumberKinds) {
  const char* text = R"([0,3,-1,3.0,1e3,-0,18446744073709551615,18446744073709551616,0.1])";
  // Spellings may change but kinds may not: 1e3 returns as 1000.0 and -0 as -0.0, both still
  // floats. 2^64 becomes 1.8446744073709552e19, the shortest digits that read back as the same
  // double.
  EXPECT_EQ(write(*parse(text)), "[0,3,-1,3.0,1000.0,-0.0,18446744073709551615,1.8446744073709552e19,0.1]");
}

}  // namespace
}  // namespace fw::json
