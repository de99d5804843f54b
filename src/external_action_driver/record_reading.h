// Reading the variant records of an action (and its points), whose object form arrives with the
// "type" member already taken out and whose too-long array form reads "<n> elements in sequence".
// Texts and primitive readers are the shared ones of common/record_reader.h. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "common/record_reader.h"

namespace fw::external_action::reading {

using Done = std::expected<void, std::string>;

// A text between double quotes with '"', '\\' and control characters escaped, as messages quote
// an expected text: `"Safari"`.

// A unit enumeration value of an action: a name, or a one-key map {name: null} or {name: {}}.
std::expected<std::size_t, std::string> read_action_enum_index(
    const json::Value& value, std::span<const std::string_view> names);

// One field of a variant record, in declaration order.
struct Field {
  std::string_view key;
  bool required;       // object form: an absent key is refused with "missing field"
  bool array_default;  // array form: a missing element takes the default (already in the record)
  std::function<Done(const json::Value&)> read;  // reads the value into the record
};

struct Shape {
  std::string_view expecting;        // any other JSON value: "invalid type: ..., expected <this>"
  std::string_view array_expecting;  // too short: "struct NormalizedPoint with 2 elements"
  std::span<const Field> fields;
};

using Member = std::pair<const std::string*, const json::Value*>;

// Object form: members in ascending key order; every key must be a field's.
Done read_members(std::span<const Member> members, const Shape& shape);
// Array form: element i is field i; extra elements read "invalid length <n>, expected <fields>
// elements in sequence".
Done read_elements(std::span<const json::Value* const> elements, const Shape& shape);
// An object or an array read as the record.
Done read_record(const json::Value& value, const Shape& shape);

// Stores a successful read into `slot`.
template <class T, class U>
Done store(json::Read<U> result, T& slot) {
  if (!result) return std::unexpected(std::move(result.error()));
  slot = std::move(*result);
  return {};
}

}  // namespace fw::external_action::reading
