// JSON5 reader: JSON with comments (// and /* */), trailing commas, identifier keys, single-quoted
// strings, escaped line breaks, hexadecimal numbers, leading or trailing decimal points, an explicit
// "+", Infinity and NaN. Any thread; keeps no state.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::json5 {

// Reads one JSON5 value from UTF-8 text; white space and comments may surround it, nothing else. The
// empty text is refused (a JSON5 text holds a value). When a key repeats, the last value wins. Numbers
// follow json.h's kinds (hexadecimal integers as integers; Infinity and NaN as floats). Nesting deeper
// than 512 arrays/objects is refused. Error text: "<what> at line <l> column <c>", both from 1, the
// column counted in characters.
std::expected<json::Value, std::string> parse(std::string_view text);

}  // namespace fw::json5
