/*
 * Splits byte strings into UTF-8 sequences and builds validation, decoding, repair and trimming on
 * that. sequence_at alone judges the bytes, so the other functions agree on where a part ends.
 * Their loops advance by the length of a good sequence or the consumed count of a bad one; both
 * are at least 1, so the loops end on any input.
 */
#include "common/utf8.h"

#include <algorithm>

namespace fw::utf8 {

Sequence sequence_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, 1};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1};  // a continuation byte, C0, C1 or F5..FF
  }
  // k counts the bytes accepted so far. The first byte that does not fit is left for the next
  // call: E2 82 7A yields {0, 2}, and 7A then starts a sequence of its own.
  std::size_t k = 1;
  for (; k < length && at + k < text.size(); ++k) {
    const unsigned char next = byte(at + k);
    // Only the second byte has a narrowed range. ED A0 80 stops at k = 1 and consumes one byte; A0
    // and 80 then fail singly, making three ill-formed parts.
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) break;
  }
  if (k == length) return {length, length};
  return {0, k};
}

std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view text, std::size_t at) {
  const Sequence s = sequence_at(text, at);
  if (s.length == 0) return std::nullopt;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  // Indexed by sequence length; entry 0 is just a filler, as length 0 has already returned.
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = byte(0) & kLeadMask[s.length];
  // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
  for (std::size_t k = 1; k < s.length; ++k) code = (code << 6) | (byte(k) & 0x3F);
  return std::pair{code, s.length};
}

bool is_valid(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Sequence s = sequence_at(text, at);
    if (s.length == 0) return false;
    at += s.length;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Sequence s = sequence_at(bytes, at);
    if (s.length != 0) {
      out.append(bytes.substr(at, s.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    at += s.consumed;
  }
  return out;
}

std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> out;
  // A code point takes at least one byte, so the byte count is an upper bound and the vector does
  // not reallocate.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const auto decoded = decode_at(text, at)) {
      out.push_back({decoded->first, text.substr(at, decoded->second)});
      at += decoded->second;
    } else {
      out.push_back({U'\uFFFD', "\xEF\xBF\xBD"});
      // decode_at does not tell how many bytes were bad, so sequence_at is asked again.
      at += sequence_at(text, at).consumed;
    }
  }
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

Utf16Units utf16_units(char32_t c) {
  if (c < 0x10000) return {{static_cast<std::uint16_t>(c), 0}, 1};
  // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits give 0xD83D, the lower ten
  // 0xDE00.
  return {{static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)), static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))},
          2};
}

TrimmedText trim_unicode_space(std::string_view text) {
  const auto points = code_points(text);
  const auto blank = [](const CodePoint& p) { return is_unicode_space(p.value); };
  auto first = std::find_if_not(points.begin(), points.end(), blank);
  // The backward search stops at `first`, so a text of nothing but white space gives an empty
  // range instead of crossing over.
  auto end = std::find_if_not(points.rbegin(), std::make_reverse_iterator(first), blank).base();
  TrimmedText out;
  for (auto it = first; it != end; ++it) out.text.append(it->bytes);
  out.code_points = static_cast<std::size_t>(end - first);
  return out;
}

}  // namespace fw::utf8
