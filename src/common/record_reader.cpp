/*
 * Turns JSON values into C++ primitives or into a refusal text, without throwing for a wrong type
 * or range. A reader checks the kind of the value first and its range second, and hands failures
 * to invalid_type or invalid_value, which share describe_found for the found part. The texts are
 * compared literally by tests, so a change of wording here is a change of behaviour.
 */
#include "common/record_reader.h"

#include <limits>

#include <fmt/format.h>

namespace fw::json {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // The test uses the unsigned byte because a signed char would put UTF-8 bytes below 0x20.
        // Bytes from 0x80 up therefore pass unchanged.
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string describe_found(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return "null";
    case Value::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Value::value_t::number_float:
      // A whole float keeps its fraction in the text, as in `60.0`, so the reader of "expected
      // u32" can see why the number was refused.
      return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case Value::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Value::value_t::array:
    case Value::value_t::binary:
      return "sequence";
    case Value::value_t::object:
      return "map";
  }
  // The switch returns for the types it lists; this return gives the function a result on the
  // remaining path.
  return "null";
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

std::string one_of(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 0:
      return "there are none";
    case 1:
      return fmt::format("`{}`", names[0]);
    case 2:
      return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
      }
      return out;
    }
  }
}

namespace {

// An integer in [min, max]; floats and non-numbers are the wrong type, other integers the wrong value.
template <class Int>
Read<Int> read_integer(const Value& value, std::string_view expected) {
  constexpr auto kMin = std::numeric_limits<Int>::min();
  constexpr auto kMax = std::numeric_limits<Int>::max();
  if (!value.is_number_integer()) return std::unexpected(invalid_type(value, expected));  // floats too
  // Values built in code may hold a non-negative number as number_integer; judge by the number.
  const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
  if (!negative) {
    const auto n = value.is_number_unsigned() ? value.get<std::uint64_t>()
                                              : static_cast<std::uint64_t>(value.get<std::int64_t>());
    // Compared as 64-bit unsigned, where the maximum of every type read here fits. For u16, 65535
    // passes and 65536 drops to the invalid value below.
    if (n <= static_cast<std::uint64_t>(kMax)) return static_cast<Int>(n);
  } else if constexpr (std::is_signed_v<Int>) {
    // Compiled only for signed types. A negative number for an unsigned type, such as -1 for u32,
    // skips both branches and is refused as an invalid value.
    if (value.get<std::int64_t>() >= static_cast<std::int64_t>(kMin)) return static_cast<Int>(value.get<std::int64_t>());
  }
  return std::unexpected(invalid_value(value, expected));
}

}  // namespace

Read<std::uint8_t> read_u8(const Value& value) { return read_integer<std::uint8_t>(value, "u8"); }
Read<std::uint16_t> read_u16(const Value& value) { return read_integer<std::uint16_t>(value, "u16"); }
Read<std::uint32_t> read_u32(const Value& value) { return read_integer<std::uint32_t>(value, "u32"); }
Read<std::uint64_t> read_u64(const Value& value) { return read_integer<std::uint64_t>(value, "u64"); }
// Same range as read_u64; only the expectation word in the refusal differs.
Read<std::uint64_t> read_usize(const Value& value) { return read_integer<std::uint64_t>(value, "usize"); }
Read<std::int32_t> read_i32(const Value& value) { return read_integer<std::int32_t>(value, "i32"); }
Read<std::int64_t> read_i64(const Value& value) { return read_integer<std::int64_t>(value, "i64"); }

Read<double> read_f64(const Value& value) {
  // is_number_integer is also true for unsigned values, so this test has to come first; otherwise
  // numbers above the int64 maximum would be fetched as signed. Integers beyond 2^53 may be
  // rounded to the nearest double.
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_number_float()) return value.get<double>();
  return std::unexpected(invalid_type(value, "f64"));
}

Read<bool> read_bool(const Value& value) {
  if (value.is_boolean()) return value.get<bool>();
  return std::unexpected(invalid_type(value, "a boolean"));
}

Read<std::string> read_string(const Value& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(invalid_type(value, "a string"));
}

Read<Value> read_any(const Value& value) { return value; }

std::expected<std::size_t, std::string> read_variant_index(const Value& value,
                                                          std::span<const std::string_view> names) {
  // Compares names exactly and answers the position in `names`, which the caller uses to index its
  // own table.
  const auto find = [&](const std::string& name) -> std::expected<std::size_t, std::string> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return std::unexpected(fmt::format("unknown variant `{}`, expected {}", name, one_of(names)));
  };
  if (value.is_string()) return find(value.get_ref<const std::string&>());
  if (value.is_object()) {
    // An empty object must be refused before begin() is dereferenced below.
    if (value.size() != 1) return std::unexpected(invalid_value(value, "map with a single key"));
    const auto& [name, content] = *value.get_ref<const Value::object_t&>().begin();
    // The name is judged before the content, so {"Stereo": 1} reports the unknown variant and
    // {"Both": 1} the value that isn't null.
    auto index = find(name);
    if (!index) return index;
    if (!content.is_null()) return std::unexpected(invalid_type(content, "unit"));
    return index;
  }
  return std::unexpected(invalid_type(value, "string or map"));
}

}  // namespace fw::json
