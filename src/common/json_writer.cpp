// Canonical JSON writer: the only way JSON reaches a file or a reply.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/json.h"
#include "common/utf8.h"

namespace fw::json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Appends `text` in quotes, going byte by byte through ASCII and sequence by sequence through the
// rest. Well-formed UTF-8 is copied unescaped.
void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // Each maximal ill-formed part becomes one U+FFFD.
    const utf8::Sequence sequence = utf8::sequence_at(text, i);
    // A length of 0 marks an ill-formed part, yet `consumed` still tells how far to step. It must
    // be at least 1, or the loop would not advance.
    if (sequence.length != 0) {
      out.append(text.substr(i, sequence.length));
    } else {
      out.append(kReplacement);
    }
    i += sequence.consumed;
  }
  out.push_back('"');
}

template <class Int>
void append_decimal(std::string& out, Int n) {
  // The longest results, -9223372036854775808 and 18446744073709551615, take 20 characters, so 24
  // suffice and the error code needs no check.
  std::array<char, 24> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
  out.append(buffer.data(), end);
}

// Declared ahead because Writer calls it before its definition further down.
template <class F>
void append_shortest(std::string& out, F value);

// Walks a value recursively and appends its text to the caller's string, which must outlive the
// writer. value() and container() call each other, passing the depth down; the depth affects
// indentation alone. Being a template, it gives Value and OrderedValue the same form, and key
// order comes from the object type.
template <class BasicJson>
class Writer {
 public:
  Writer(std::string& out, Style style) : out_(out), pretty_(style == Style::Pretty) {}

  void value(const BasicJson& v, int depth) {
    switch (v.type()) {
      case nlohmann::json::value_t::null:
      case nlohmann::json::value_t::discarded:
        out_ += "null";
        break;
      case nlohmann::json::value_t::boolean:
        out_ += v.template get<bool>() ? "true" : "false";
        break;
      case nlohmann::json::value_t::number_integer:
        append_decimal(out_, v.template get<std::int64_t>());
        break;
      case nlohmann::json::value_t::number_unsigned:
        append_decimal(out_, v.template get<std::uint64_t>());
        break;
      case nlohmann::json::value_t::number_float:
        append_shortest(out_, v.template get<double>());
        break;
      case nlohmann::json::value_t::string:
        write_string(out_, v.template get_ref<const typename BasicJson::string_t&>());
        break;
      case nlohmann::json::value_t::binary: {
        // Not produced by our reader; written as the array of its bytes.
        BasicJson bytes = BasicJson::array();
        for (std::uint8_t b : v.get_binary()) bytes.push_back(b);
        // The depth is unchanged because this array stands in the place of the binary value
        // itself.
        value(bytes, depth);
        break;
      }
      case nlohmann::json::value_t::array:
        container(v, depth, '[', ']', [&](const auto& element) { value(element, depth + 1); });
        break;
      case nlohmann::json::value_t::object: {
        // Iterating the underlying map yields key and value pairs, which iterating the JSON value
        // would not.
        const auto& members = v.template get_ref<const typename BasicJson::object_t&>();
        container(members, depth, '{', '}', [&](const auto& member) {
          write_string(out_, member.first);
          out_ += pretty_ ? ": " : ":";
          value(member.second, depth + 1);
        });
        break;
      }
    }
  }

 private:
  // Puts the comma before each item but the first, so none trails. `first` still being true at the
  // end means nothing was written, and the closing bracket then follows directly, giving "[]" or
  // "{}". Pretty [1] at depth 0 becomes "[", a line indented by two spaces with 1, then "]" on its
  // own line.
  template <class Range, class Each>
  void container(const Range& items, int depth, char open, char close, Each each) {
    out_.push_back(open);
    bool first = true;
    for (const auto& item : items) {
      if (!first) out_.push_back(',');
      first = false;
      newline(depth + 1);
      each(item);
    }
    if (!first) newline(depth);
    out_.push_back(close);
  }
  void newline(int depth) {
    if (!pretty_) return;
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  std::string& out_;
  bool pretty_;
};

template <class BasicJson>
std::string write_as(const BasicJson& value, Style style) {
  std::string out;
  Writer<BasicJson>(out, style).value(value, 0);
  return out;
}

}  // namespace

std::string write(const Value& value, Style style) { return write_as(value, style); }
std::string write(const OrderedValue& value, Style style) { return write_as(value, style); }

namespace {

// Lays out the shortest round-trip digits of a value (to_chars' scientific text, e.g.
// "-1.5e+20", "1e-07") in the writer's form, appended to `out`.
void layout_shortest(std::string& out, std::string_view text) {
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::array<char, 32> digit_buffer;
  std::size_t count = 0;
  // Drops the point, keeping digits and exponent apart: "1.5e+20" gives the digits 15 and the
  // exponent 20. A double needs at most 17 digits, so the buffer is ample.
  for (char c : text.substr(0, e)) {
    if (c != '.') digit_buffer[count++] = c;
  }
  const std::string_view digits(digit_buffer.data(), count);
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  // from_chars takes a leading minus but not a plus; left in place, the plus would make it fail
  // and leave the exponent at 0.
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      // 1.2345e-05 has exponent -5, so four zeros follow "0." and the result is 0.000012345.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // The number of digits before the point. For 1e+15 it is 16, so the single digit is padded
      // with 15 zeros and gets ".0"; for 3.5 it is 1, which splits 35 into 3 and 5. Zero arrives
      // as "0e+00" and becomes 0.0.
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, whole);
        out.push_back('.');
        out += digits.substr(whole);
      }
    }
    return;
  }
  out.push_back(digits.front());
  if (digits.size() > 1) {
    out.push_back('.');
    out += digits.substr(1);
  }
  out.push_back('e');
  std::array<char, 8> exponent_digits;
  // Writing the parsed number again drops the plus sign and the padding zero, so 1e-07 comes out
  // as 1e-7.
  auto [end, ec] = std::to_chars(exponent_digits.data(), exponent_digits.data() + exponent_digits.size(), exponent);
  out.append(exponent_digits.data(), end);
}

template <class F>
void append_shortest(std::string& out, F value) {
  // JSON has no spelling for infinity or NaN. They must also stop here because to_chars writes
  // them without an exponent, which layout_shortest relies on finding.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 64> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  layout_shortest(out, std::string_view(buffer.data(), end));
}

}  // namespace

std::string format_float(double value) {
  std::string out;
  append_shortest(out, value);
  return out;
}
// Formats at float precision: 0.1f gives 0.1, whereas widening it to double first would give
// 0.10000000149011612.
std::string format_float(float value) {
  std::string out;
  append_shortest(out, value);
  return out;
}

// These share the helpers that Writer uses, so text assembled by hand matches what write()
// produces.
void append_string(std::string& out, std::string_view text) { write_string(out, text); }
void append_integer(std::string& out, std::uint64_t value) { append_decimal(out, value); }
void append_integer(std::string& out, std::int64_t value) { append_decimal(out, value); }
void append_float(std::string& out, double value) { append_shortest(out, value); }

}  // namespace fw::json
