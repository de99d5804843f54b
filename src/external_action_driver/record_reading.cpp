/*
 * Fills a record from JSON by walking a table of fields, each carrying the callback that stores
 * its value. The value's JSON kind picks the object or the array walk, and both stop at the first
 * error, leaving the fields read before it already stored, so the record is complete only on
 * success. Unit enumeration names take a separate path that rewrites one spelling before the
 * shared reader sees it.
 */
#include "external_action_driver/record_reading.h"

#include <vector>

#include <fmt/format.h>

namespace fw::external_action::reading {

std::expected<std::size_t, std::string> read_action_enum_index(
    const json::Value& value, std::span<const std::string_view> names) {
  if (value.is_object() && value.size() == 1) {
    const auto member = value.begin();
    // `{"a": {}}` is rebuilt as `{"a": null}`; a one-key map with any other value goes on
    // unchanged, so the shared reader decides about it.
    if (member.value().is_object() && member.value().empty()) {
      // An empty map stands for the unit value too.
      json::Value unit = json::Value::object();
      unit[member.key()] = nullptr;
      return json::read_variant_index(unit, names);
    }
  }
  return json::read_variant_index(value, names);
}

namespace {

std::vector<std::string_view> keys_of(const Shape& shape) {
  std::vector<std::string_view> keys;
  for (const auto& field : shape.fields) keys.push_back(field.key);
  return keys;
}

}  // namespace

Done read_members(std::span<const Member> members, const Shape& shape) {
  std::vector<bool> met(shape.fields.size(), false);
  for (const auto& [key, value] : members) {
    std::size_t index = 0;
    while (index < shape.fields.size() && shape.fields[index].key != *key) ++index;
    if (index == shape.fields.size())
      return std::unexpected(
          fmt::format("unknown field `{}`, expected {}", *key, json::one_of(keys_of(shape))));
    if (auto done = shape.fields[index].read(*value); !done) return done;
    met[index] = true;
  }
  // Runs after the members, so an unknown key or a bad value is reported before a missing field.
  for (std::size_t i = 0; i < shape.fields.size(); ++i)
    if (!met[i] && shape.fields[i].required)
      return std::unexpected(fmt::format("missing field `{}`", shape.fields[i].key));
  return {};
}

Done read_elements(std::span<const json::Value* const> elements, const Shape& shape) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (i < elements.size()) {
      if (auto done = shape.fields[i].read(*elements[i]); !done) return done;
    } else if (!shape.fields[i].array_default) {
      // The length reported is the index of the unfilled field: one element for three fields
      // without defaults gives "invalid length 1".
      return std::unexpected(fmt::format("invalid length {}, expected {}", i, shape.array_expecting));
    }
  }
  if (elements.size() > shape.fields.size())
    return std::unexpected(fmt::format("invalid length {}, expected {} elements in sequence",
                                       elements.size(), shape.fields.size()));
  return {};
}

Done read_record(const json::Value& value, const Shape& shape) {
  if (value.is_object()) {
    std::vector<Member> members;
    members.reserve(value.size());
    // Members only point into `value`, which must outlive the read.
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
    return read_members(members, shape);
  }
  if (value.is_array()) {
    std::vector<const json::Value*> elements;
    elements.reserve(value.size());
    for (const auto& element : value) elements.push_back(&element);
    return read_elements(elements, shape);
  }
  return std::unexpected(json::invalid_type(value, shape.expecting));
}

}  // namespace fw::external_action::reading
