// Percent-decoding of URL parts. Pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// The value of one hex digit (either case), or -1.
int hex_digit_value(char c);

// "%XY" (two hex digits, either case) becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode_lenient(std::string_view text);

}  // namespace fw
