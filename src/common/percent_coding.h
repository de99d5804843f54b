// Percent-coding of URL parts. Pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// The value of one hex digit (either case), or -1.
int hex_digit_value(char c);

// "%XY" (two hex digits, either case) becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode_lenient(std::string_view text);

// Every byte outside the unreserved set (ASCII letters, digits, "-", ".", "_", "~") becomes "%XY"
// with upper-case hex digits: a query value that can neither add a parameter nor cut the address.
std::string percent_encode_component(std::string_view text);

}  // namespace fw
