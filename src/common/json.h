// JSON value model, reader and canonical writer shared by every subsystem.
//
// Values are nlohmann::json. Objects of `Value` keep their keys in ascending byte order (std::map);
// objects of `OrderedValue` keep insertion order, for documents whose key order is fixed by hand.
// Numbers keep their JSON kind: a non-negative integer is number_unsigned, a negative one
// number_integer, and a fraction, an exponent, an integer beyond 64 bits or "-0" is number_float.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fw::json {

using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

enum class Style {
  Compact,  // no white space at all
  Pretty,   // two-space indentation, "key": value, "{}"/"[]" when empty, no final newline
};

// Reads one JSON text (surrounding white space allowed). When a key repeats, the last value wins.
// Nesting deeper than 512 arrays/objects is refused. Error text: "<what>: <where>", for example
// "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal: line 1,
// column 4". Any thread.
std::expected<Value, std::string> parse(std::string_view text);
std::expected<OrderedValue, std::string> parse_ordered(std::string_view text);

// Canonical writer: UTF-8 written raw, only '"', '\\' and control characters escaped (\b \f \n \r \t,
// others \u00xx); invalid UTF-8 becomes U+FFFD; floats by `format_float`; non-finite floats as null.
// Any thread.
std::string write(const Value& value, Style style = Style::Compact);
std::string write(const OrderedValue& value, Style style = Style::Compact);

// Pieces of the canonical writer for code that lays out a large document itself instead of building
// its value: each appends to `out` exactly the bytes `write` gives for that string, integer or float.
void append_string(std::string& out, std::string_view text);
void append_integer(std::string& out, std::uint64_t value);
void append_integer(std::string& out, std::int64_t value);
void append_float(std::string& out, double value);

// Shortest text that reads back as the same double: "1920.0", "0.5", "0.00001", "1e-7", "1e16",
// "-0.0". Decimal notation when the exponent of the first digit is -5..15, otherwise scientific
// with a bare exponent ("1e-7", "1.5e20"). Non-finite values are written "null".
std::string format_float(double value);
// The same layout over the shortest digits of a 32-bit float (0.1f is "0.1", not "0.10000000149011612").
std::string format_float(float value);

}  // namespace fw::json
