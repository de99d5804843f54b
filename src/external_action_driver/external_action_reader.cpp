/*
 * Turns one JSON value into an ExternalAction, or into the text that says why it was refused. The
 * entry point looks for the tag first, in the member "type" of an object or the first element of
 * an array, and the tag picks one of six record readers. Each reader is built once, on first use,
 * from the common fields and the variant's own; it fills a Tagged record, which is then moved into
 * the finished action. Errors are handed up unchanged. The name tables carry meaning by position,
 * so their order must match the enumerators and the switch at the end.
 */
#include "external_action_driver/external_action_reader.h"

#include <array>
#include <string_view>

#include "common/record_reader.h"

namespace fw::external_action {

namespace {

using json::Read;
using json::RecordReader;
using json::UnknownKeys;
using json::Value;

// The position of a name is the case number in deserialize_external_action: "focus" is 0 and
// "scroll" is 5. Reordering this list without the switch would read actions with the wrong reader.
constexpr std::array<std::string_view, 6> kTypeNames = {"focus", "click",    "drag",
                                                        "typeText", "key", "scroll"};
// In this and the next two lists a position is cast straight to the enumerator, so a name added or
// moved here needs the same change in its enumeration.
constexpr std::array<std::string_view, 2> kMethodNames = {"accessibility", "pidEvent"};
constexpr std::array<std::string_view, 2> kPhaseNames = {"trigger", "option"};
constexpr std::array<std::string_view, 4> kModifierNames = {"shift", "control", "option",
                                                            "command"};

// One variant's record as it is read: the three common fields, then the variant's own.
template <class K>
struct Tagged {
  std::string id;
  std::uint64_t at_ms = 0;
  std::string target_id;
  K kind;  // member initialisers are the variant's defaults
};

// An enumeration value of an action: a name, or a one-key map {name: null} or {name: {}}.
template <class E, std::size_t N>
Read<E> read_action_enum(const Value& value, const std::array<std::string_view, N>& names) {
  // `unit` points either at the caller's value or at `with_null`, which is declared outside the
  // block so that it still exists when the index is read.
  const Value* unit = &value;
  Value with_null;
  // Only an empty inner map is rewritten: {"shift": {}} becomes {"shift": null}. Anything else,
  // such as {"shift": {"a": 1}}, goes on as it is and is judged by read_variant_index.
  if (value.is_object() && value.size() == 1 && value.begin()->is_object() && value.begin()->empty()) {
    with_null = Value::object({{value.begin().key(), nullptr}});  // an empty map stands for the unit too
    unit = &with_null;
  }
  auto index = json::read_variant_index(*unit, names);
  if (!index) return std::unexpected(std::move(index.error()));
  // The index is a position in `names`, and the cast is right only while the enumerators are
  // numbered from 0 in that same order.
  return static_cast<E>(*index);
}

Read<ExternalClickMethod> read_method(const Value& v) { return read_action_enum<ExternalClickMethod>(v, kMethodNames); }
Read<ExternalSelectPhase> read_phase(const Value& v) { return read_action_enum<ExternalSelectPhase>(v, kPhaseNames); }
Read<ExternalKeyModifier> read_modifier(const Value& v) {
  return read_action_enum<ExternalKeyModifier>(v, kModifierNames);
}

// The common fields of every variant. The name makes the too-short text "struct variant
// ExternalAction::<Variant> with <n> elements"; the action reader refuses other values first.
template <class K>
RecordReader<Tagged<K>> variant_reader(std::string_view variant) {
  using R = Tagged<K>;
  RecordReader<R> reader(std::string{"variant ExternalAction::"} + std::string{variant}, UnknownKeys::Refuse);
  reader.tagged_by("type").longer_arrays_in_sequence();
  // The common fields are registered here, ahead of those each variant adds to the returned
  // reader.
  reader.required("id", &R::id).required("atMs", &R::at_ms).required("targetId", &R::target_id);
  return reader;
}

// Members of the variant's own fields, by accessor.
template <class K, class M>
auto in_kind(M K::*member) {
  // The return type has to be written out: with a plain auto the lambda would return a copy, and
  // what the reader stores would never reach the record.
  return [member](Tagged<K>& record) -> M& { return record.kind.*member; };
}

const RecordReader<NormalizedPoint>& point_reader() {
  // A function-local static is built on the first call, guarded against concurrent first calls by
  // the language, and lives to the end of the program, so returning a reference is fine. The
  // variant readers below work the same way.
  static const auto reader = RecordReader<NormalizedPoint>("NormalizedPoint", UnknownKeys::Refuse)
                                 .longer_arrays_in_sequence()
                                 .required("x", &NormalizedPoint::x)
                                 .required("y", &NormalizedPoint::y);
  return reader;
}

Read<NormalizedPoint> read_point(const Value& value) { return point_reader().read(value); }

const RecordReader<Tagged<ExternalAction::Focus>>& focus_reader() {
  using K = ExternalAction::Focus;
  static const auto reader = variant_reader<K>("Focus").required("point", in_kind(&K::point), read_point);
  return reader;
}

const RecordReader<Tagged<ExternalAction::Click>>& click_reader() {
  using K = ExternalAction::Click;
  // A defaulted field that is absent keeps the member initialiser of Click, so the defaults are
  // changed there and not here. The three select fields are read independently of one another;
  // this reader does not ask for them as a group.
  static const auto reader =
      variant_reader<K>("Click")
          .required("pointerGestureId", in_kind(&K::pointer_gesture_id))
          .required("point", in_kind(&K::point), read_point)
          .defaulted("method", in_kind(&K::method), read_method)
          .defaulted("accessibilityAction", in_kind(&K::accessibility_action))
          .defaulted("clickCount", in_kind(&K::click_count))
          .defaulted("holdMs", in_kind(&K::hold_ms))
          .optional("selectInteractionId", in_kind(&K::select_interaction_id))
          .optional("selectPhase", in_kind(&K::select_phase), json::optional_of<ExternalSelectPhase>(read_phase))
          .optional("optionLabel", in_kind(&K::option_label));
  return reader;
}

const RecordReader<Tagged<ExternalAction::Drag>>& drag_reader() {
  using K = ExternalAction::Drag;
  // A drag has no defaults: both points and the duration must be given.
  static const auto reader = variant_reader<K>("Drag")
                                 .required("pointerGestureId", in_kind(&K::pointer_gesture_id))
                                 .required("fromPoint", in_kind(&K::from_point), read_point)
                                 .required("toPoint", in_kind(&K::to_point), read_point)
                                 .required("durationMs", in_kind(&K::duration_ms));
  return reader;
}

const RecordReader<Tagged<ExternalAction::TypeText>>& type_text_reader() {
  using K = ExternalAction::TypeText;
  static const auto reader = variant_reader<K>("TypeText")
                                 .required("text", in_kind(&K::text))
                                 .defaulted("intervalMs", in_kind(&K::interval_ms));
  return reader;
}

const RecordReader<Tagged<ExternalAction::Key>>& key_reader() {
  using K = ExternalAction::Key;
  // Every list entry goes through read_modifier, so the map forms of a name are accepted inside
  // the list too.
  static const auto reader =
      variant_reader<K>("Key")
          .required("keyCode", in_kind(&K::key_code))
          .defaulted("modifiers", in_kind(&K::modifiers), json::list_of<ExternalKeyModifier>(read_modifier))
          .defaulted("holdMs", in_kind(&K::hold_ms));
  return reader;
}

const RecordReader<Tagged<ExternalAction::Scroll>>& scroll_reader() {
  using K = ExternalAction::Scroll;
  // Only the point is required beyond the common fields.
  static const auto reader = variant_reader<K>("Scroll")
                                 .required("point", in_kind(&K::point), read_point)
                                 .defaulted("deltaX", in_kind(&K::delta_x))
                                 .defaulted("deltaY", in_kind(&K::delta_y))
                                 .defaulted("durationMs", in_kind(&K::duration_ms))
                                 .defaulted("steps", in_kind(&K::steps));
  return reader;
}

template <class K>
Read<ExternalAction> read_variant(const RecordReader<Tagged<K>>& reader, const Value& value) {
  auto record = reader.read(value);
  if (!record) return std::unexpected(std::move(record.error()));
  // The record is local and not used again, so its strings and variant are moved out instead of
  // copied.
  return ExternalAction{std::move(record->id), record->at_ms, std::move(record->target_id), std::move(record->kind)};
}

}  // namespace

std::expected<NormalizedPoint, std::string> deserialize_normalized_point(const Value& value) {
  return read_point(value);
}

std::expected<ExternalAction, std::string> deserialize_external_action(const Value& value) {
  // The type is read before any other member, wherever its key sorts.
  const Value* tag = nullptr;
  if (value.is_object()) {
    const auto type = value.find("type");
    if (type != value.end()) tag = &*type;
  } else if (value.is_array()) {
    // An empty array leaves `tag` null and so gets the same "missing field" text as an object
    // without "type".
    if (!value.empty()) tag = &value.front();
  } else {
    return std::unexpected(json::invalid_type(value, "internally tagged enum ExternalAction"));
  }
  if (tag == nullptr) return std::unexpected(std::string("missing field `type`"));
  // read_variant_index can also take a name given as a one-key map. This check keeps that form out
  // for the tag, so {"type": {"click": null}} is refused.
  if (!tag->is_string()) return std::unexpected(json::invalid_type(*tag, "variant identifier"));
  auto index = json::read_variant_index(*tag, kTypeNames);
  if (!index) return std::unexpected(std::move(index.error()));
  switch (*index) {
    // The whole value is passed on, tag included, as the reader was told about the tag by
    // tagged_by.
    case 0: return read_variant(focus_reader(), value);
    case 1: return read_variant(click_reader(), value);
    case 2: return read_variant(drag_reader(), value);
    case 3: return read_variant(type_text_reader(), value);
    case 4: return read_variant(key_reader(), value);
    // Stands for index 5, "scroll", the last one the table can give. A seventh type name would
    // land here as well unless it gets a case of its own.
    default: return read_variant(scroll_reader(), value);
  }
}

}  // namespace fw::external_action
