/*
 * Turns JSON5 text into a json::Value by recursive descent, in one pass over the bytes. A Reader
 * holds the text, a byte cursor and the first fault; its read methods start at the cursor, leave
 * it behind what they consumed, and return false once a fault is recorded. read_value picks the
 * method by the next byte, and the object and array readers call back into it for their members.
 * The free function parse runs one Reader over the text and turns the byte offset of a fault into
 * the line and column of the error message.
 */
#include "common/json5.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace fw::json5 {
namespace {

// Bounds the recursion of read_value, and with it the stack used. The outermost container is level
// 1, so 512 nested brackets are accepted and the 513th is refused.
constexpr int kMaxDepth = 512;

struct Fault {
  std::string what;
  std::size_t at;  // byte offset of the fault
};

// Encodes one code point in one to four bytes; U+20AC becomes E2 82 AC. It checks nothing itself:
// callers must not pass a surrogate, which is why read_unicode_escape replaces lone ones first.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Line breaks count as blanks here, so skip_blank steps over them like spaces. identifier_start
// uses the same set to keep non-ASCII blanks out of unquoted keys.
bool is_space(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_line_break(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Gives -1 for anything that is not a hexadecimal digit, including the '\0' that peek returns past
// the end, so callers test the sign before using the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Serves a single document: the cursor and the fault are not reset. It keeps only a view, so the
// text must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::expected<json::Value, Fault> document() {
    skip_blank();
    if (fault_) return std::unexpected(*fault_);
    if (at_end()) return std::unexpected(Fault{"empty JSON5 text: expected a value", pos_});
    json::Value value;
    // A read method returns false only after fail has set fault_, which is what makes the
    // dereference here valid. A new method must keep to that.
    if (!read_value(value, 0)) return std::unexpected(*fault_);
    skip_blank();
    if (fault_) return std::unexpected(*fault_);
    if (!at_end()) return std::unexpected(Fault{fmt::format("unexpected {} after the value", describe_here()), pos_});
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // '\0' stands for the end of the text, but the text may also hold a real NUL byte; at_end tells
  // the two apart.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  bool fail(std::string what, std::size_t at) {
    // Only the first fault is kept, so a caller that fails as a consequence cannot replace the
    // original cause.
    if (!fault_) fault_ = Fault{std::move(what), at};
    return false;
  }

  // The code point at `at` and its length in bytes; none for a malformed sequence.
  std::optional<std::pair<char32_t, std::size_t>> decode(std::size_t at) const {
    // The caller makes sure that `at` lies inside the text; this access is not checked.
    const auto b0 = static_cast<unsigned char>(text_[at]);
    if (b0 < 0x80) return std::pair<char32_t, std::size_t>{b0, 1};
    std::size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    if (len == 0 || at + len > text_.size()) return std::nullopt;
    // The mask strips the length marker from the lead byte, then each continuation byte adds six
    // bits. For E2 82 AC: 0x02, then 0x82, then 0x20AC.
    char32_t c = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
      const auto b = static_cast<unsigned char>(text_[at + i]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 would decode to 0, which is below 0x800.
    // Surrogates such as ED A0 80 (U+D800) are rejected as well.
    const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, std::size_t>{c, len};
  }

  std::string describe_here() const {
    if (at_end()) return "end of input";
    const auto cp = decode(pos_);
    if (!cp) return "invalid UTF-8";
    const char32_t c = cp->first;
    // Control characters are named by number because they would not show in a message: a tab is
    // reported as "character U+0009".
    if (c < 0x20 || c == 0x7F) return fmt::format("character U+{:04X}", static_cast<unsigned>(c));
    return fmt::format("'{}'", text_.substr(pos_, cp->second));
  }

  // White space and comments.
  void skip_blank() {
    // Stops at the first byte that starts neither a blank nor a comment. Having no return value,
    // it reports a bad comment only through fault_, so each caller checks that right after the
    // call.
    while (!at_end()) {
      if (peek() == '/' && peek(1) == '/') {
        pos_ += 2;
        while (!at_end()) {
          const auto cp = decode(pos_);
          if (!cp) {
            fail("invalid UTF-8 in a comment", pos_);
            return;
          }
          // The line break itself is left for the outer loop, which skips it as a blank.
          if (is_line_break(cp->first)) break;
          pos_ += cp->second;
        }
        continue;
      }
      if (peek() == '/' && peek(1) == '*') {
        const std::size_t start = pos_;
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
          fail("unterminated block comment", start);
          return;
        }
        pos_ = end + 2;
        continue;
      }
      const auto cp = decode(pos_);
      if (!cp || !is_space(cp->first)) return;
      pos_ += cp->second;
    }
  }

  // Does not look at what follows the word: in "nullx" the word is accepted, and the caller then
  // rejects the 'x'. On a mismatch the cursor stays on the first letter, which the message shows.
  bool expect_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return fail(fmt::format("unexpected {}", describe_here()), pos_);
    pos_ += word.size();
    return true;
  }

  // `depth` is the level of the enclosing container, 0 for the document. `out` may be assigned
  // before the text is fully checked, so it has a meaning only when the result is true.
  bool read_value(json::Value& out, int depth) {
    if (at_end()) return fail("unexpected end of input: expected a value", pos_);
    switch (peek()) {
      case '{': return read_object(out, depth + 1);
      case '[': return read_array(out, depth + 1);
      case '"': case '\'': {
        std::string s;
        if (!read_string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 'n': out = nullptr; return expect_word("null");
      case 't': out = true; return expect_word("true");
      case 'f': out = false; return expect_word("false");
      default: return read_number(out);
    }
  }

  bool read_object(json::Value& out, int depth) {
    if (depth > kMaxDepth) return fail("nesting deeper than 512 levels", pos_);
    ++pos_;  // '{'
    out = json::Value::object();
    for (;;) {
      skip_blank();
      if (fault_) return false;
      // Reached for an empty object and also after a comma, which is how "{a:1,}" is accepted. In
      // "{,}" read_key meets the comma and fails.
      if (peek() == '}' && !at_end()) {
        ++pos_;
        return true;
      }
      std::string key;
      if (!read_key(key)) return false;
      skip_blank();
      if (fault_) return false;
      if (at_end() || peek() != ':') return fail(fmt::format("unexpected {}: expected ':'", describe_here()), pos_);
      ++pos_;
      skip_blank();
      if (fault_) return false;
      json::Value member;
      if (!read_value(member, depth)) return false;
      out[key] = std::move(member);  // a repeated key: the last one wins
      skip_blank();
      if (fault_) return false;
      if (!at_end() && peek() == ',') {
        ++pos_;
        continue;
      }
      if (!at_end() && peek() == '}') {
        ++pos_;
        return true;
      }
      return fail(fmt::format("unexpected {}: expected ',' or '}}'", describe_here()), pos_);
    }
  }

  bool read_array(json::Value& out, int depth) {
    if (depth > kMaxDepth) return fail("nesting deeper than 512 levels", pos_);
    ++pos_;  // '['
    out = json::Value::array();
    for (;;) {
      skip_blank();
      if (fault_) return false;
      // Accepts an empty array and a trailing comma: "[1,]" has one element. In "[,]" the comma
      // reaches read_number, which reports that a value was expected.
      if (!at_end() && peek() == ']') {
        ++pos_;
        return true;
      }
      json::Value element;
      if (!read_value(element, depth)) return false;
      out.push_back(std::move(element));
      skip_blank();
      if (fault_) return false;
      if (!at_end() && peek() == ',') {
        ++pos_;
        continue;
      }
      if (!at_end() && peek() == ']') {
        ++pos_;
        return true;
      }
      return fail(fmt::format("unexpected {}: expected ',' or ']'", describe_here()), pos_);
    }
  }

  // Four hexadecimal digits after "\u"; `pos_` on the first.
  bool read_hex4(char32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(peek());
      if (at_end() || v < 0) return fail("invalid \\u escape: expected four hexadecimal digits", pos_);
      unit = unit * 16 + static_cast<char32_t>(v);
      ++pos_;
    }
    return true;
  }

  // "\uXXXX" (with a following low surrogate when it is a high one); `pos_` after the 'u'.
  bool read_unicode_escape(char32_t& c) {
    if (!read_hex4(c)) return false;
    if (c >= 0xD800 && c <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      const std::size_t back = pos_;
      pos_ += 2;
      char32_t low = 0;
      if (!read_hex4(low)) return false;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        return true;
      }
      pos_ = back;
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    return true;
  }

  // Starts on the opening quote and ends only at the same kind, so "it's" needs no escape inside
  // double quotes.
  bool read_string(std::string& out) {
    const char quote = peek();
    ++pos_;
    for (;;) {
      if (at_end()) return fail("unterminated string", pos_);
      const char ch = peek();
      if (ch == quote) {
        ++pos_;
        return true;
      }
      // Only these two breaks are refused; an unescaped U+2028 or U+2029 is copied into the string
      // like other characters.
      if (ch == '\n' || ch == '\r') return fail("line break inside a string", pos_);
      if (ch != '\\') {
        const auto cp = decode(pos_);
        if (!cp) return fail("invalid UTF-8 in a string", pos_);
        out.append(text_.substr(pos_, cp->second));
        pos_ += cp->second;
        continue;
      }
      const std::size_t escape_at = pos_;
      ++pos_;
      if (at_end()) return fail("unterminated string", pos_);
      const char e = peek();
      // Each escape handled in full continues the outer loop. Only the default case leaves the
      // switch, for the handling of other characters below.
      switch (e) {
        case 'b': out += '\b'; ++pos_; continue;
        case 'f': out += '\f'; ++pos_; continue;
        case 'n': out += '\n'; ++pos_; continue;
        case 'r': out += '\r'; ++pos_; continue;
        case 't': out += '\t'; ++pos_; continue;
        case 'v': out += '\v'; ++pos_; continue;
        case '\n': ++pos_; continue;  // escaped line break: nothing
        case '\r':
          ++pos_;
          if (peek() == '\n' && !at_end()) ++pos_;
          continue;
        case '0':
          // "\0" is a NUL character only when no digit follows; "\01" is refused instead of being
          // read as NUL and "1".
          if (is_digit(peek(1))) return fail("invalid escape: a digit follows \\0", escape_at);
          out += '\0';
          ++pos_;
          continue;
        case 'x': {
          ++pos_;
          const int hi = hex_value(peek()), lo = hex_value(peek(1));
          if (pos_ + 1 >= text_.size() || hi < 0 || lo < 0)
            return fail("invalid \\x escape: expected two hexadecimal digits", escape_at);
          // The two digits name a code point, not a raw byte: \xE9 appends C3 A9, which keeps the
          // string valid UTF-8.
          append_utf8(out, static_cast<char32_t>(hi * 16 + lo));
          pos_ += 2;
          continue;
        }
        case 'u': {
          ++pos_;
          char32_t c = 0;
          if (!read_unicode_escape(c)) return false;
          append_utf8(out, c);
          continue;
        }
        default:
          break;
      }
      if (is_digit(e)) return fail(fmt::format("invalid escape \\{}", e), escape_at);
      const auto cp = decode(pos_);
      if (!cp) return fail("invalid UTF-8 in a string", pos_);
      if (cp->first != 0x2028 && cp->first != 0x2029) out.append(text_.substr(pos_, cp->second));
      pos_ += cp->second;  // any other escaped character stands for itself; LS and PS continue the line
    }
  }

  static bool identifier_start(char32_t c) {
    // From U+0080 up, every character that is not a blank is accepted, without a look at its
    // Unicode category.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' || (c >= 0x80 && !is_space(c));
  }
  static bool identifier_part(char32_t c) {
    return identifier_start(c) || (c >= '0' && c <= '9');
  }

  bool read_key(std::string& out) {
    if (at_end()) return fail("unexpected end of input: expected a key", pos_);
    if (peek() == '"' || peek() == '\'') return read_string(out);
    bool first = true;
    for (;;) {
      if (at_end()) break;
      const std::size_t at = pos_;
      char32_t c = 0;
      if (peek() == '\\') {
        if (peek(1) != 'u') return fail("invalid escape in a key: expected \\u", at);
        pos_ += 2;
        if (!read_unicode_escape(c)) return false;
        if (!(first ? identifier_start(c) : identifier_part(c)) || c == 0xFFFD)
          return fail("escaped character not allowed in a key", at);
        append_utf8(out, c);
      } else {
        const auto cp = decode(pos_);
        if (!cp) return fail("invalid UTF-8 in a key", pos_);
        c = cp->first;
        // The first character that does not fit ends the key and stays unread. For "a-b" the key
        // is "a", and read_object then reports the '-' where it expected ':'.
        if (!(first ? identifier_start(c) : identifier_part(c))) break;
        out.append(text_.substr(pos_, cp->second));
        pos_ += cp->second;
      }
      first = false;
    }
    if (first) return fail(fmt::format("unexpected {}: expected a key", describe_here()), pos_);
    return true;
  }

  // Also receives every character that starts no other kind of value, so the "expected a value"
  // message for stray input comes from here.
  bool read_number(json::Value& out) {
    const std::size_t start = pos_;
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      ++pos_;
    }
    const double sign = negative ? -1.0 : 1.0;
    if (text_.substr(pos_, 8) == "Infinity") {
      pos_ += 8;
      out = sign * std::numeric_limits<double>::infinity();
      return true;
    }
    if (text_.substr(pos_, 3) == "NaN") {
      pos_ += 3;
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      pos_ += 2;
      const std::size_t digits = pos_;
      while (!at_end() && hex_value(peek()) >= 0) ++pos_;
      if (pos_ == digits) return fail("hexadecimal number without digits", start);
      // Returns before the check for trailing letters below: in "0x1G" the value is 1, and the 'G'
      // is left for the caller to reject.
      return finish_integer(out, text_.substr(digits, pos_ - digits), 16, negative);
    }
    const std::size_t int_start = pos_;
    while (!at_end() && is_digit(peek())) ++pos_;
    const std::size_t int_digits = pos_ - int_start;
    // "0" and "0.5" pass, "01" and "00" do not.
    if (int_digits > 1 && text_[int_start] == '0') return fail("a number may not start with 0 followed by digits", start);
    bool is_float = false;
    std::size_t frac_digits = 0;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      while (!at_end() && is_digit(peek())) {
        ++pos_;
        ++frac_digits;
      }
    }
    if (int_digits == 0 && frac_digits == 0) {
      // Back to the start, so that the message shows the offending character: for a lone "+" it
      // names '+', not what comes after it.
      pos_ = start;
      return fail(fmt::format("unexpected {}: expected a value", describe_here()), start);
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      const std::size_t exp_start = pos_;
      while (!at_end() && is_digit(peek())) ++pos_;
      if (pos_ == exp_start) return fail("exponent without digits", start);
    }
    if (!at_end()) {
      const auto cp = decode(pos_);
      // Catches text glued to a number: "12px" is reported at the 'p'.
      if (cp && identifier_part(cp->first)) return fail(fmt::format("unexpected {} in a number", describe_here()), pos_);
    }
    if (!is_float) return finish_integer(out, text_.substr(int_start, int_digits), 10, negative);
    // strtod reads "5." and ".5" as JSON5 means them.
    std::string literal(text_.substr(int_start, pos_ - int_start));
    // The literal excludes the sign, which is multiplied in afterwards, so "-0.0" stays a negative
    // zero. A magnitude too large for a double, such as 1e999, becomes infinity.
    const double magnitude = std::strtod(literal.c_str(), nullptr);
    out = sign * magnitude;
    return true;
  }

  // An integer in base 10 or 16: unsigned when not negative, signed when negative, a float beyond
  // 64 bits and for "-0".
  bool finish_integer(json::Value& out, std::string_view digits, int base, bool negative) {
    std::uint64_t value = 0;
    bool overflow = false;
    double approx = 0;
    for (char c : digits) {
      const auto d = static_cast<std::uint64_t>(hex_value(c));
      approx = approx * base + static_cast<double>(d);
      // Tests before multiplying, so the sum cannot wrap. With value 1844674407370955161 in base
      // 10, a next digit 5 still fits and gives the 64-bit maximum, while 6 sets the flag. From
      // then on only approx is carried further.
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / static_cast<std::uint64_t>(base)) overflow = true;
      if (!overflow) value = value * static_cast<std::uint64_t>(base) + d;
    }
    if (!negative) {
      if (overflow) out = approx;
      else out = value;
      return true;
    }
    // 2^63, the magnitude of the smallest int64_t. It does not fit as a positive int64_t, so it
    // cannot take the negating branch and is assigned directly; one more, -9223372036854775809,
    // becomes a float.
    constexpr std::uint64_t kMinMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (overflow || value > kMinMagnitude) out = -approx;
    else if (value == 0) out = -0.0;
    else if (value == kMinMagnitude) out = std::numeric_limits<std::int64_t>::min();
    else out = -static_cast<std::int64_t>(value);
    return true;
  }

  std::string_view text_;
  // Moves forward except for two deliberate rewinds, in read_unicode_escape and read_number.
  std::size_t pos_ = 0;
  std::optional<Fault> fault_;
};

// One-based line and column (in characters) of byte offset `at`.
std::pair<std::size_t, std::size_t> position_of(std::string_view text, std::size_t at) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

std::expected<json::Value, std::string> parse(std::string_view text) {
  Reader reader(text);
  auto value = reader.document();
  if (value) return std::move(*value);
  const auto [line, column] = position_of(text, value.error().at);
  return std::unexpected(fmt::format("{} at line {} column {}", value.error().what, line, column));
}

}  // namespace fw::json5
