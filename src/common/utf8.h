// The one UTF-8 validator of the core: well-formed sequences as Unicode defines them (no overlong
// forms, no surrogates U+D800..U+DFFF, nothing past U+10FFFF). Pure, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw::utf8 {

// The sequence that starts at text[at] (at < text.size()).
struct Sequence {
  std::size_t length = 0;    // 1 to 4 for a well-formed sequence; 0 when the bytes there are not one
  std::size_t consumed = 0;  // `length`, or the maximal ill-formed prefix (at least 1) when 0
};
Sequence sequence_at(std::string_view text, std::size_t at);

// The code point at text[at] and its length in bytes; nothing when the bytes there are ill-formed.
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view text, std::size_t at);

bool is_valid(std::string_view text);

// Unicode's White_Space property (all 25 code points).
bool is_unicode_space(char32_t c);

// `bytes` with each maximal ill-formed part replaced by one U+FFFD.
std::string lossy(std::string_view bytes);

// One code point of a text and its UTF-8 bytes (a view into the text, or "\uFFFD" for an ill-formed
// part).
struct CodePoint {
  char32_t value;
  std::string_view bytes;
};
// The code points of `text`, each maximal ill-formed part as one U+FFFD.
std::vector<CodePoint> code_points(std::string_view text);

// `text` without Unicode white space at either end (ill-formed parts as U+FFFD), and how many code
// points are left.
struct TrimmedText {
  std::string text;
  std::size_t code_points = 0;
};
TrimmedText trim_unicode_space(std::string_view text);

// One code point as UTF-16: one unit, or a surrogate pair outside the Basic Multilingual Plane.
struct Utf16Units {
  std::uint16_t units[2];
  std::uint32_t count;
};
Utf16Units utf16_units(char32_t c);

}  // namespace fw::utf8
