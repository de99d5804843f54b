// Typed reader of JSON records: primitive readers with fixed refusal texts, and a table-driven
// reader of records in object form (by key) or array form (by position).
//
// A record is a plain struct whose member initialisers are its defaults. Its reader is a table of
// fields in declaration order, built once and shared (readers are immutable and thread-safe):
//
//   struct AgentPostClickArgs { int32_t pid = 0; double x = 0, y = 0; int32_t click_count = 1;
//                               bool right = false; };
//   const auto& reader() {
//     using A = AgentPostClickArgs;
//     static const auto r =
//         fw::json::RecordReader<A>("AgentPostClickArgs", fw::json::UnknownKeys::Refuse)
//             .required("pid", &A::pid).required("x", &A::x).required("y", &A::y)
//             .defaulted("clickCount", &A::click_count).defaulted("right", &A::right);
//     return r;
//   }
//   std::expected<A, std::string> args = reader().read(value);
//
// A member's reader follows from its type (integers by width, double, bool, std::string,
// json::Value, std::optional<X>, std::vector<X>, and any type with a static
// `read_json(const Value&)`); pass a reader explicitly where the type does not say enough
// (`read_usize`, enums through `read_unit_variant`). A field names its member by a member pointer,
// or by a function of the record that answers the member (for members of nested values).
//
// Variant records of an internally tagged union (`tagged_by`): the caller reads the tag (the object's
// tag key, or the array's first element) and picks the variant's reader, which skips the tag.
//
// Refusal texts: "missing field `k`", "unknown field `k`, expected <keys>", "invalid type: <found>,
// expected <what>", "invalid value: <found>, expected <what>", "invalid length <n>, expected <what>",
// "unknown variant `v`, expected <names>". Nested readers' texts pass through unchanged.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.h"

namespace fw::json {

template <class T>
using Read = std::expected<T, std::string>;

template <class T>
using ReadFn = std::function<Read<T>(const Value&)>;

// --- Texts ---------------------------------------------------------------------------------------

// The found part of a refusal: null, "boolean `true`", "integer `-1`", "floating point `3.0`",
// "string \"a\\\"b\"", "sequence", "map".
std::string describe_found(const Value& value);
// The text in double quotes with backslash escapes (\", \\, \n, \r, \t, \0, other controls \u{x}),
// as error and diagnostic texts show strings.
std::string debug_quoted(std::string_view text);
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; "there are none" when empty.
std::string one_of(std::span<const std::string_view> names);

// --- Primitive readers -----------------------------------------------------------------------------

// Integers refuse floats (invalid type) and out-of-range integers (invalid value); the expectation
// word is the type's ("u16", "u32", "u64", "usize", "i32", "i64").
Read<std::uint8_t> read_u8(const Value& value);
Read<std::uint16_t> read_u16(const Value& value);
Read<std::uint32_t> read_u32(const Value& value);
Read<std::uint64_t> read_u64(const Value& value);
Read<std::uint64_t> read_usize(const Value& value);
Read<std::int32_t> read_i32(const Value& value);
Read<std::int64_t> read_i64(const Value& value);
Read<double> read_f64(const Value& value);         // any number; integers are converted
Read<bool> read_bool(const Value& value);          // "a boolean"
Read<std::string> read_string(const Value& value);  // "a string", taken unchanged
Read<Value> read_any(const Value& value);          // any value, null included

// null -> none, anything else through `read`.
template <class T>
ReadFn<std::optional<T>> optional_of(ReadFn<T> read) {
  return [read = std::move(read)](const Value& value) -> Read<std::optional<T>> {
    if (value.is_null()) return std::optional<T>();
    auto item = read(value);
    if (!item) return std::unexpected(std::move(item.error()));
    return std::optional<T>(std::move(*item));
  };
}

// An array read element by element ("a sequence"); the first failing element's text is returned.
template <class T>
ReadFn<std::vector<T>> list_of(ReadFn<T> read) {
  return [read = std::move(read)](const Value& value) -> Read<std::vector<T>> {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (const Value& element : value) {
      auto item = read(element);
      if (!item) return std::unexpected(std::move(item.error()));
      items.push_back(std::move(*item));
    }
    return items;
  };
}

// A unit-only enum: its name as a string, or a map with that name as its single key and null as
// the value. Names are case-sensitive; `variants` lists them in declaration order.
template <class E>
struct Variant {
  std::string_view name;
  E value;
};
std::expected<std::size_t, std::string> read_variant_index(const Value& value,
                                                          std::span<const std::string_view> names);
template <class E, std::size_t N>
Read<E> read_unit_variant(const Value& value, const Variant<E> (&variants)[N]) {
  std::string_view names[N];
  for (std::size_t i = 0; i < N; ++i) names[i] = variants[i].name;
  auto index = read_variant_index(value, names);
  if (!index) return std::unexpected(std::move(index.error()));
  return variants[*index].value;
}

// --- Readers chosen by type ------------------------------------------------------------------------

template <class T>
struct ReaderOf;  // ReaderOf<T>::read(const Value&) -> Read<T>

template <class T>
concept HasReadJson = requires(const Value& v) {
  { T::read_json(v) } -> std::same_as<Read<T>>;
};

template <class T>
ReadFn<T> reader_for() {
  if constexpr (HasReadJson<T>) {
    return [](const Value& v) { return T::read_json(v); };
  } else {
    return [](const Value& v) { return ReaderOf<T>::read(v); };
  }
}

template <> struct ReaderOf<std::uint8_t> { static Read<std::uint8_t> read(const Value& v) { return read_u8(v); } };
template <> struct ReaderOf<std::uint16_t> { static Read<std::uint16_t> read(const Value& v) { return read_u16(v); } };
template <> struct ReaderOf<std::uint32_t> { static Read<std::uint32_t> read(const Value& v) { return read_u32(v); } };
template <> struct ReaderOf<std::uint64_t> { static Read<std::uint64_t> read(const Value& v) { return read_u64(v); } };
template <> struct ReaderOf<std::int32_t> { static Read<std::int32_t> read(const Value& v) { return read_i32(v); } };
template <> struct ReaderOf<std::int64_t> { static Read<std::int64_t> read(const Value& v) { return read_i64(v); } };
template <> struct ReaderOf<double> { static Read<double> read(const Value& v) { return read_f64(v); } };
template <> struct ReaderOf<bool> { static Read<bool> read(const Value& v) { return read_bool(v); } };
template <> struct ReaderOf<std::string> { static Read<std::string> read(const Value& v) { return read_string(v); } };
template <> struct ReaderOf<Value> { static Read<Value> read(const Value& v) { return read_any(v); } };
template <class T>
struct ReaderOf<std::optional<T>> {
  static Read<std::optional<T>> read(const Value& v) { return optional_of<T>(reader_for<T>())(v); }
};
template <class T>
struct ReaderOf<std::vector<T>> {
  static Read<std::vector<T>> read(const Value& v) { return list_of<T>(reader_for<T>())(v); }
};

template <class T>
Read<T> read_as(const Value& value) {
  return reader_for<T>()(value);
}

// --- Records ---------------------------------------------------------------------------------------

enum class UnknownKeys { Refuse, Ignore };

// What an absent key means: refuse ("missing field" / "invalid length"), or keep the member's
// initial value (its default; none for a std::optional).
enum class IfAbsent { Refuse, KeepDefault };

template <class T>
class RecordReader {
  // The member that a member pointer or an accessor function reaches in a record.
  template <class Member>
  using MemberType = std::remove_cvref_t<std::invoke_result_t<Member&, T&>>;

 public:
  // `name` is the record's type name as the texts show it ("struct <name>").
  RecordReader(std::string name, UnknownKeys unknown) : name_(std::move(name)), unknown_(unknown) {}

  // A general field; `from_object` and `from_array` say what absence means in each form. `member` is
  // a member pointer or a function from `T&` to the member's reference.
  template <class Member, class M = MemberType<Member>>
  RecordReader& field(std::string key, Member member, IfAbsent from_object, IfAbsent from_array,
                      std::type_identity_t<ReadFn<M>> read = reader_for<M>()) {
    fields_.push_back(Field{std::move(key), from_object, from_array,
                            [member, read = std::move(read)](const Value& v, T& record) -> std::optional<std::string> {
                              auto value = read(v);
                              if (!value) return std::move(value.error());
                              std::invoke(member, record) = std::move(*value);
                              return std::nullopt;
                            }});
    return *this;
  }
  // Must be present in both forms.
  template <class Member, class M = MemberType<Member>>
  RecordReader& required(std::string key, Member member, std::type_identity_t<ReadFn<M>> read = reader_for<M>()) {
    return field(std::move(key), member, IfAbsent::Refuse, IfAbsent::Refuse, std::move(read));
  }
  // May be left out of either form; keeps the member's initial value.
  template <class Member, class M = MemberType<Member>>
  RecordReader& defaulted(std::string key, Member member, std::type_identity_t<ReadFn<M>> read = reader_for<M>()) {
    return field(std::move(key), member, IfAbsent::KeepDefault, IfAbsent::KeepDefault, std::move(read));
  }
  // A std::optional member: none when absent from the object, but the array must hold it (null
  // for none).
  template <class Member, class M = MemberType<Member>>
  RecordReader& optional(std::string key, Member member, std::type_identity_t<ReadFn<M>> read = reader_for<M>()) {
    return field(std::move(key), member, IfAbsent::KeepDefault, IfAbsent::Refuse, std::move(read));
  }
  // Replaces "struct <name> with <n> elements" in the too-short text.
  RecordReader& array_expectation(std::string text) {
    array_expectation_ = std::move(text);
    return *this;
  }
  // A too-long array reads "invalid length <elements>, expected <fields> elements in sequence"
  // instead of "…, expected fewer elements in array".
  RecordReader& longer_arrays_in_sequence() {
    longer_in_sequence_ = true;
    return *this;
  }
  // A variant of an internally tagged union: the object's `key` and the array's first element are
  // the tag, read by the caller and skipped here; array positions and lengths in the texts count
  // from the element after the tag.
  RecordReader& tagged_by(std::string key) {
    tag_ = std::move(key);
    return *this;
  }

  // Reads the record from an object or an array; anything else is refused. Thread-safe.
  Read<T> read(const Value& value) const {
    T record{};
    std::optional<std::string> error;
    if (value.is_object()) {
      error = read_object(value, record);
    } else if (value.is_array()) {
      error = read_array(value, record);
    } else {
      error = invalid_type(value, "struct " + name_);
    }
    if (error) return std::unexpected(std::move(*error));
    return record;
  }
  Read<T> operator()(const Value& value) const { return read(value); }

 private:
  struct Field {
    std::string key;
    IfAbsent from_object;
    IfAbsent from_array;
    std::function<std::optional<std::string>(const Value&, T&)> read;
  };

  std::optional<std::string> read_object(const Value& object, T& record) const {
    std::vector<bool> seen(fields_.size(), false);
    for (const auto& [key, member] : object.get_ref<const Value::object_t&>()) {  // keys in byte order
      std::size_t i = 0;
      while (i < fields_.size() && fields_[i].key != key) ++i;
      if (i == fields_.size()) {
        if (unknown_ == UnknownKeys::Ignore || (!tag_.empty() && key == tag_)) continue;
        return "unknown field `" + key + "`, expected " + key_list();
      }
      if (auto error = fields_[i].read(member, record)) return error;
      seen[i] = true;
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (!seen[i] && fields_[i].from_object == IfAbsent::Refuse) return "missing field `" + fields_[i].key + "`";
    }
    return std::nullopt;
  }

  std::optional<std::string> read_array(const Value& array, T& record) const {
    const std::size_t first = tag_.empty() || array.empty() ? 0 : 1;
    const std::size_t given = array.size() - first;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i < given) {
        if (auto error = fields_[i].read(array[first + i], record)) return error;
      } else if (fields_[i].from_array == IfAbsent::Refuse) {
        return "invalid length " + std::to_string(i) + ", expected " + expected_elements();
      }
    }
    if (given > fields_.size()) {
      if (longer_in_sequence_) {
        return "invalid length " + std::to_string(given) + ", expected " + std::to_string(fields_.size()) +
               " elements in sequence";
      }
      return "invalid length " + std::to_string(given) + ", expected fewer elements in array";
    }
    return std::nullopt;
  }

  std::string key_list() const {
    std::vector<std::string_view> keys;
    for (const Field& f : fields_) keys.push_back(f.key);
    return one_of(keys);
  }
  std::string expected_elements() const {
    if (!array_expectation_.empty()) return array_expectation_;
    const std::size_t n = fields_.size();
    return "struct " + name_ + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
  }

  std::string name_;
  UnknownKeys unknown_;
  std::string array_expectation_;
  std::string tag_;                  // empty: not a tagged variant
  bool longer_in_sequence_ = false;
  std::vector<Field> fields_;  // declaration order = array positions = key-list order
};

}  // namespace fw::json
