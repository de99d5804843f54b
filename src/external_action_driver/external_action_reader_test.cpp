// Reading one action: variants, defaults, number widths, enumeration forms, the array form and
// the exact texts of every refusal, in the order the reader meets them.
#include "external_action_driver/external_action_reader.h"

#include <cmath>

#include <gtest/gtest.h>

namespace fw::external_action {
namespace {

// Text that doesn't parse is reported as a non-fatal failure and becomes a default Value, so the
// calling test goes on and the log names the text at fault.
json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(json::Value());
}

// Cases start from text because the refusals depend on the number kind the parser gives: `90.0`
// stays a floating point and is refused as a u64, though its value is whole.
std::expected<ExternalAction, std::string> read(std::string_view text) {
  return deserialize_external_action(parse(text));
}

// The members every variant shares after its type. The trailing comma belongs to it, so at least
// one more member has to follow.
constexpr const char* kCommon = R"("id":"a1","atMs":100,"targetId":"t",)";

// Splices an action object together: object("key", "\"keyCode\":1") gives
// {"type":"key","id":"a1","atMs":100,"targetId":"t","keyCode":1}. Empty `members` would leave a
// comma before the brace, which is not JSON.
std::string object(std::string_view type, std::string_view members) {
  return std::string(R"({"type":")") + std::string(type) + "\"," + kCommon + std::string(members) + "}";
}

TEST(ExternalActionReader, DefaultsOfEachVariant) {
  // Only the two members a click can't do without are given, so every other value checked below
  // has to come from the initializers of ExternalAction::Click.
  const auto click = read(object("click", R"("pointerGestureId":"g","point":{"x":0,"y":1})"));
  ASSERT_TRUE(click) << click.error();
  EXPECT_EQ(click->id, "a1");
  EXPECT_EQ(click->at_ms, 100u);
  EXPECT_EQ(click->target_id, "t");
  const auto& c = std::get<ExternalAction::Click>(click->kind);
  EXPECT_EQ(c.method, ExternalClickMethod::Accessibility);
  EXPECT_EQ(c.click_count, 1);
  EXPECT_EQ(c.hold_ms, 90u);
  // Holds only if all four optionals are empty; one that is set makes the whole expression true.
  EXPECT_FALSE(c.accessibility_action || c.select_interaction_id || c.select_phase || c.option_label);
  EXPECT_EQ(c.point.x, 0.0);
  EXPECT_EQ(c.point.y, 1.0);

  // 65535 is the largest key code that fits the 16-bit field; Refusals has 65536, one past it.
  const auto key = read(object("key", R"("keyCode":65535)"));
  ASSERT_TRUE(key) << key.error();
  EXPECT_TRUE(std::get<ExternalAction::Key>(key->kind).modifiers.empty());
  EXPECT_EQ(std::get<ExternalAction::Key>(key->kind).hold_ms, 55u);
  EXPECT_EQ(std::get<ExternalAction::Key>(key->kind).key_code, 65535);

  // An empty text is accepted here, as the reader checks the shape and leaves rules about content
  // to the compiler.
  const auto type = read(object("typeText", R"("text":"")"));
  ASSERT_TRUE(type) << type.error();
  EXPECT_EQ(std::get<ExternalAction::TypeText>(type->kind).interval_ms, 35u);

  // The point may be an array while the action around it is an object. The delta is the lowest
  // 32-bit value, and the absent `deltaX` falls back to 0.
  const auto scroll = read(object("scroll", R"("point":[0.25,0.75],"deltaY":-2147483648)"));
  ASSERT_TRUE(scroll) << scroll.error();
  const auto& s = std::get<ExternalAction::Scroll>(scroll->kind);
  EXPECT_EQ(s.delta_x, 0);
  // The literal 2147483648 doesn't fit a 32-bit int, so it takes a wider type before the minus
  // applies, and the comparison is exact.
  EXPECT_EQ(s.delta_y, -2147483648);
  EXPECT_EQ(s.duration_ms, 360u);
  EXPECT_EQ(s.steps, 18);
  EXPECT_EQ(s.point.x, 0.25);
}

TEST(ExternalActionReader, AcceptedValueForms) {
  // An enumeration may be written as a map with one key whose payload is null. A null is also
  // accepted for the optional members here, while `method` and `holdMs`, which have defaults but
  // aren't optional, refuse it.
  const auto method_null = read(object("click", R"("pointerGestureId":"g","point":{"x":0,"y":0},"method":{"pidEvent":null},"clickCount":3,"selectPhase":null,"accessibilityAction":null)"));
  ASSERT_TRUE(method_null) << method_null.error();
  EXPECT_EQ(std::get<ExternalAction::Click>(method_null->kind).method, ExternalClickMethod::PidEvent);
  EXPECT_EQ(std::get<ExternalAction::Click>(method_null->kind).click_count, 3);

  // Inside an action an empty map also passes as the payload of a variant. The track's own
  // enumerations are stricter: {"exclusive":{}} is refused there.
  const auto method_map = read(object("click", R"("pointerGestureId":"g","point":{"x":0,"y":0},"method":{"pidEvent":{}},"selectPhase":{"option":{}})"));
  ASSERT_TRUE(method_map) << method_map.error();
  EXPECT_EQ(std::get<ExternalAction::Click>(method_map->kind).method, ExternalClickMethod::PidEvent);
  EXPECT_EQ(std::get<ExternalAction::Click>(method_map->kind).select_phase, ExternalSelectPhase::Option);

  // Modifiers keep their written order and their duplicates; the reader neither sorts nor merges
  // them.
  const auto modifiers = read(object("key", R"("keyCode":1,"modifiers":["shift","command","shift"])"));
  ASSERT_TRUE(modifiers) << modifiers.error();
  EXPECT_EQ(std::get<ExternalAction::Key>(modifiers->kind).modifiers,
            (std::vector{ExternalKeyModifier::Shift, ExternalKeyModifier::Command,
                         ExternalKeyModifier::Shift}));

  // In the array form the type comes first, then id, time and target, then the variant's own
  // fields in order. The sign bit is checked because -0.0 == 0.0 would hide a lost sign.
  const auto focus = read(R"(["focus","a1",5,"t",{"x":1,"y":-0}])");
  ASSERT_TRUE(focus) << focus.error();
  EXPECT_EQ(focus->at_ms, 5u);
  EXPECT_TRUE(std::signbit(std::get<ExternalAction::Focus>(focus->kind).point.y));

  // A drag has no defaults, so all seven values after the type have to be present.
  const auto drag = read(R"(["drag","d",0,"t","g",[0,0],[1,1],140])");
  ASSERT_TRUE(drag) << drag.error();
  EXPECT_EQ(std::get<ExternalAction::Drag>(drag->kind).duration_ms, 140u);

  // The array may stop after the key code, because `modifiers` and `holdMs` both have defaults.
  const auto key = read(R"(["key","k",0,"t",36])");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(std::get<ExternalAction::Key>(key->kind).hold_ms, 55u);
}

TEST(ExternalActionReader, Refusals) {
  // A complete point, so that it adds no fault of its own to the cases that use it.
  const std::string point = R"("point":{"x":0.5,"y":0.5})";
  // Both required click members are present, which leaves the member appended in a case as the
  // only fault.
  const std::string click = R"("pointerGestureId":"g",)" + point;
  const std::string types = "one of `focus`, `click`, `drag`, `typeText`, `key`, `scroll`";
  struct Case {
    std::string text;
    std::string error;
  };
  // Lengths in these messages leave out the type element. A short array is reported at the first
  // position that can't be defaulted: a click with five values gives 9, since positions 5 to 8
  // (method, accessibilityAction, clickCount, holdMs) are filled in, and selectInteractionId at 9
  // has to be written even when null. A long array gives its real length. In objects, an unknown
  // key wins over a missing field: `zoom` is named although `point` is absent.
  const Case cases[] = {
      {R"("focus")", "invalid type: string \"focus\", expected internally tagged enum ExternalAction"},
      {"7", "invalid type: integer `7`, expected internally tagged enum ExternalAction"},
      {"null", "invalid type: null, expected internally tagged enum ExternalAction"},
      {R"({"id":"a1","atMs":1,"targetId":"t","point":{"x":0,"y":0}})", "missing field `type`"},
      {R"({"id":5,"atMs":"x"})", "missing field `type`"},
      {R"({"type":"Focus"})", "unknown variant `Focus`, expected " + types},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
      // The type is judged while walking, before any other member is read.
      {R"({"atMs":"x","type":"nope"})", "unknown variant `nope`, expected " + types},
      {object("click", point), "missing field `pointerGestureId`"},
      {object("click", R"("method":"pidEvent",)" + point), "missing field `pointerGestureId`"},
      {object("drag", R"("pointerGestureId":"g","fromPoint":[0,0],"toPoint":[1,1])"),
       "missing field `durationMs`"},
      {object("focus", R"("zoom":1)"),
       "unknown field `zoom`, expected one of `id`, `atMs`, `targetId`, `point`"},
      {object("focus", point + R"(,"extra":1)"),
       "unknown field `extra`, expected one of `id`, `atMs`, `targetId`, `point`"},
      {object("click", click + R"(,"method":null)"), "invalid type: null, expected string or map"},
      {object("click", click + R"(,"holdMs":null)"), "invalid type: null, expected u64"},
      {object("click", click + R"(,"holdMs":90.0)"), "invalid type: floating point `90.0`, expected u64"},
      {R"({"type":"focus","id":"a1","atMs":-1,"targetId":"t","point":{"x":0,"y":0}})",
       "invalid value: integer `-1`, expected u64"},
      {object("click", click + R"(,"clickCount":256)"), "invalid value: integer `256`, expected u8"},
      {object("click", click + R"(,"method":"PidEvent")"),
       "unknown variant `PidEvent`, expected `accessibility` or `pidEvent`"},
      {object("click", click + R"(,"method":{})"), "invalid value: map, expected map with a single key"},
      {object("click", click + R"(,"method":{"pidEvent":1})"), "invalid type: integer `1`, expected unit"},
      {object("click", click + R"(,"selectPhase":"first")"),
       "unknown variant `first`, expected `trigger` or `option`"},
      {object("key", R"("keyCode":65536)"), "invalid value: integer `65536`, expected u16"},
      {object("key", R"("keyCode":1,"modifiers":"shift")"),
       "invalid type: string \"shift\", expected a sequence"},
      {object("key", R"("keyCode":1,"modifiers":null)"), "invalid type: null, expected a sequence"},
      {object("key", R"("keyCode":1,"modifiers":["hyper"])"),
       "unknown variant `hyper`, expected one of `shift`, `control`, `option`, `command`"},
      {object("scroll", point + R"(,"deltaY":2147483648)"),
       "invalid value: integer `2147483648`, expected i32"},
      {object("typeText", R"("text":"say \"hi\"\n","intervalMs":"x")"),
       "invalid type: string \"x\", expected u64"},
      {object("typeText", R"("text":5)"), "invalid type: integer `5`, expected a string"},
      {object("focus", R"("point":{"x":0,"y":0,"z":0})"), "unknown field `z`, expected `x` or `y`"},
      {object("focus", R"("point":{"y":0})"), "missing field `x`"},
      {object("focus", R"("point":{})"), "missing field `x`"},
      {object("focus", R"("point":{"x":"0","y":0})"), "invalid type: string \"0\", expected f64"},
      {object("focus", R"("point":[0])"),
       "invalid length 1, expected struct NormalizedPoint with 2 elements"},
      {object("focus", R"("point":[0,0,0])"), "invalid length 3, expected 2 elements in sequence"},
      {object("focus", R"("point":"center")"),
       "invalid type: string \"center\", expected struct NormalizedPoint"},
      {"[]", "missing field `type`"},
      {R"([3])", "invalid type: integer `3`, expected variant identifier"},
      {R"(["focus","a1",0,"t"])",
       "invalid length 3, expected struct variant ExternalAction::Focus with 4 elements"},
      {R"(["focus","a1",0,"t",[0,0],1])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["click","a1",0,"t","g",[0,0]])",
       "invalid length 9, expected struct variant ExternalAction::Click with 12 elements"},
      {R"(["click","a1",0,"t","g",[0,0],"pidEvent",null,1,90])",
       "invalid length 9, expected struct variant ExternalAction::Click with 12 elements"},
      {R"(["click","a1",0,"t","g",[0,0],"pidEvent",null,1,90,null])",
       "invalid length 10, expected struct variant ExternalAction::Click with 12 elements"},
      {R"(["drag","a1",0,"t","g",[0,0],[1,1]])",
       "invalid length 6, expected struct variant ExternalAction::Drag with 7 elements"},
      {R"(["typeText","a1",0,"t"])",
       "invalid length 3, expected struct variant ExternalAction::TypeText with 5 elements"},
      {R"(["scroll","a1",0,"t",[0,0],0,0,360,18,0])", "invalid length 9, expected 8 elements in sequence"},
  };
  // An accepted case ends the whole test, because error() may not be called on a result that holds
  // a value. A differing message only marks its case, and the loop goes on.
  for (const auto& c : cases) {
    const auto action = read(c.text);
    ASSERT_FALSE(action) << c.text;
    EXPECT_EQ(action.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace fw::external_action
