#include "external_action_driver/external_action_reader.h"

#include <array>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "external_action_driver/record_reading.h"

namespace fw::external_action {

using namespace reading;
using json::Read;

namespace {

constexpr std::array<std::string_view, 6> kTypeNames = {"focus", "click",    "drag",
                                                        "typeText", "key", "scroll"};
constexpr std::array<std::string_view, 6> kVariantNames = {"Focus",    "Click", "Drag",
                                                           "TypeText", "Key",   "Scroll"};
constexpr std::array<std::string_view, 2> kMethodNames = {"accessibility", "pidEvent"};
constexpr std::array<std::string_view, 2> kPhaseNames = {"trigger", "option"};
constexpr std::array<std::string_view, 4> kModifierNames = {"shift", "control", "option",
                                                            "command"};

Read<std::size_t> read_type_name(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(json::invalid_type(value, "variant identifier"));
  return json::read_variant_index(value, kTypeNames);
}

template <class E, std::size_t N>
Read<E> read_action_enum(const json::Value& value, const std::array<std::string_view, N>& names) {
  auto index = read_action_enum_index(value, names);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

Read<std::optional<std::string>> read_optional_string(const json::Value& value) {
  return json::optional_of<std::string>(json::read_string)(value);
}

Field text_field(std::string_view key, std::string& slot) {
  return {key, true, false, [&slot](const json::Value& v) { return store(json::read_string(v), slot); }};
}

Field u64_field(std::string_view key, bool required, std::uint64_t& slot) {
  return {key, required, !required,
          [&slot](const json::Value& v) { return store(json::read_u64(v), slot); }};
}

Field point_field(std::string_view key, NormalizedPoint& slot) {
  return {key, true, false,
          [&slot](const json::Value& v) { return store(deserialize_normalized_point(v), slot); }};
}

Field optional_text_field(std::string_view key, bool array_default,
                          std::optional<std::string>& slot) {
  return {key, false, array_default,
          [&slot](const json::Value& v) { return store(read_optional_string(v), slot); }};
}

// The fields of the action's variant in index order, each reading into `action`.
std::vector<Field> fields_of(ExternalAction& action) {
  std::vector<Field> fields = {
      text_field("id", action.id),
      u64_field("atMs", true, action.at_ms),
      text_field("targetId", action.target_id),
  };
  std::visit(
      [&fields](auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, ExternalAction::Focus>) {
          fields.push_back(point_field("point", kind.point));
        } else if constexpr (std::is_same_v<K, ExternalAction::Click>) {
          fields.push_back(text_field("pointerGestureId", kind.pointer_gesture_id));
          fields.push_back(point_field("point", kind.point));
          fields.push_back({"method", false, true, [&kind](const json::Value& v) {
                              return store(read_action_enum<ExternalClickMethod>(v, kMethodNames),
                                           kind.method);
                            }});
          fields.push_back(optional_text_field("accessibilityAction", true, kind.accessibility_action));
          fields.push_back({"clickCount", false, true, [&kind](const json::Value& v) {
                              return store(json::read_u8(v), kind.click_count);
                            }});
          fields.push_back(u64_field("holdMs", false, kind.hold_ms));
          fields.push_back(
              optional_text_field("selectInteractionId", false, kind.select_interaction_id));
          fields.push_back({"selectPhase", false, false, [&kind](const json::Value& v) -> Done {
                              if (v.is_null()) {
                                kind.select_phase.reset();
                                return {};
                              }
                              return store(read_action_enum<ExternalSelectPhase>(v, kPhaseNames),
                                           kind.select_phase);
                            }});
          fields.push_back(optional_text_field("optionLabel", false, kind.option_label));
        } else if constexpr (std::is_same_v<K, ExternalAction::Drag>) {
          fields.push_back(text_field("pointerGestureId", kind.pointer_gesture_id));
          fields.push_back(point_field("fromPoint", kind.from_point));
          fields.push_back(point_field("toPoint", kind.to_point));
          fields.push_back(u64_field("durationMs", true, kind.duration_ms));
        } else if constexpr (std::is_same_v<K, ExternalAction::TypeText>) {
          fields.push_back(text_field("text", kind.text));
          fields.push_back(u64_field("intervalMs", false, kind.interval_ms));
        } else if constexpr (std::is_same_v<K, ExternalAction::Key>) {
          fields.push_back({"keyCode", true, false, [&kind](const json::Value& v) {
                              return store(json::read_u16(v), kind.key_code);
                            }});
          fields.push_back({"modifiers", false, true, [&kind](const json::Value& v) {
                              return store(json::list_of<ExternalKeyModifier>([](const json::Value& e) {
                                return read_action_enum<ExternalKeyModifier>(e, kModifierNames);
                              })(v),
                              kind.modifiers);
                            }});
          fields.push_back(u64_field("holdMs", false, kind.hold_ms));
        } else if constexpr (std::is_same_v<K, ExternalAction::Scroll>) {
          fields.push_back(point_field("point", kind.point));
          fields.push_back({"deltaX", false, true, [&kind](const json::Value& v) {
                              return store(json::read_i32(v), kind.delta_x);
                            }});
          fields.push_back({"deltaY", false, true, [&kind](const json::Value& v) {
                              return store(json::read_i32(v), kind.delta_y);
                            }});
          fields.push_back(u64_field("durationMs", false, kind.duration_ms));
          fields.push_back({"steps", false, true, [&kind](const json::Value& v) {
                              return store(json::read_u16(v), kind.steps);
                            }});
        }
      },
      action.kind);
  return fields;
}

ExternalAction::Kind kind_for(std::size_t index) {
  switch (index) {
    case 0: return ExternalAction::Focus{};
    case 1: return ExternalAction::Click{};
    case 2: return ExternalAction::Drag{};
    case 3: return ExternalAction::TypeText{};
    case 4: return ExternalAction::Key{};
    default: return ExternalAction::Scroll{};
  }
}

struct VariantShape {
  std::string array_expecting;
  std::vector<Field> fields;
  Shape shape() const {
    return {"", array_expecting, fields};
  }
};

VariantShape variant_shape(ExternalAction& action, std::size_t index) {
  action.kind = kind_for(index);
  VariantShape out;
  out.fields = fields_of(action);
  out.array_expecting = fmt::format("struct variant ExternalAction::{} with {} elements",
                                    kVariantNames[index], out.fields.size());
  return out;
}

}  // namespace

std::expected<NormalizedPoint, std::string> deserialize_normalized_point(const json::Value& value) {
  NormalizedPoint point;
  const std::array<Field, 2> fields = {
      Field{"x", true, false, [&point](const json::Value& v) { return store(json::read_f64(v), point.x); }},
      Field{"y", true, false, [&point](const json::Value& v) { return store(json::read_f64(v), point.y); }},
  };
  const Shape shape{"struct NormalizedPoint", "struct NormalizedPoint with 2 elements", fields};
  if (auto done = read_record(value, shape); !done) return std::unexpected(std::move(done.error()));
  return point;
}

std::expected<ExternalAction, std::string> deserialize_external_action(const json::Value& value) {
  ExternalAction action;
  if (value.is_object()) {
    std::optional<std::size_t> type;
    std::vector<Member> rest;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "type") {
        auto index = read_type_name(it.value());
        if (!index) return std::unexpected(std::move(index.error()));
        type = *index;
      } else {
        rest.emplace_back(&it.key(), &it.value());
      }
    }
    if (!type) return std::unexpected(std::string("missing field `type`"));
    const auto variant = variant_shape(action, *type);
    if (auto done = read_members(rest, variant.shape()); !done)
      return std::unexpected(std::move(done.error()));
    return action;
  }
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(std::string("missing field `type`"));
    auto type = read_type_name(value.front());
    if (!type) return std::unexpected(std::move(type.error()));
    std::vector<const json::Value*> elements;
    for (std::size_t i = 1; i < value.size(); ++i) elements.push_back(&value[i]);
    const auto variant = variant_shape(action, *type);
    if (auto done = read_elements(elements, variant.shape()); !done)
      return std::unexpected(std::move(done.error()));
    return action;
  }
  return std::unexpected(json::invalid_type(value, "internally tagged enum ExternalAction"));
}

}  // namespace fw::external_action
