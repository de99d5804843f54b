// The take's argument reader over both step forms, nulls, fractions and ranges, and the planned length.
#include "driven_take/take_args.h"

#include <gtest/gtest.h>

namespace fw::driven_take {
namespace {

// Repeats the text of kArgumentError, which is local to take_args.cpp; a change to one needs the
// same change to the other.
constexpr const char* kPrefix = "invalid recording_run_take arguments: ";

TEST(RunTakeArgs, RefusesWithTheReadersCause) {
  // `cause` is what follows the prefix. The range rows use the first value past the limit:
  // 4294967296 is 2^32 for u32 and 2147483648 is 2^31 for i32. 700.0 is refused although it is
  // whole, because it is written as a floating point number. Array steps of ten and twelve entries
  // fail with different texts.
  const struct {
    const char* args;
    const char* cause;
  } cases[] = {
      {"{}", "missing field `steps`"},
      {R"({"steps":null})", "invalid type: null, expected a sequence"},
      {"[]", "invalid type: sequence, expected struct AgentRecordingRunTakeArgs"},
      {R"({"steps":[],"leadInMs":700.0})", "invalid type: floating point `700.0`, expected u64"},
      {R"({"steps":[],"leadInMs":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"steps":[],"inputTargetId":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"steps":[{"action":"scroll","scrollY":2147483648}]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"steps":[{"action":"move","durationMs":420.5}]})",
       "invalid type: floating point `420.5`, expected u64"},
      {R"({"steps":[{"x":1}]})", "missing field `action`"},
      {R"({"steps":[{"action":null}]})", "invalid type: null, expected a string"},
      {R"({"steps":[7]})", "invalid type: integer `7`, expected struct DrivenTakeStep"},
      {R"({"steps":[["click",10,20,null,null,null,null,null,null,null]]})",
       "invalid length 10, expected struct DrivenTakeStep with 11 elements"},
      {R"({"steps":[["click",10,20,null,null,null,null,null,null,null,null,null]]})",
       "invalid length 12, expected fewer elements in array"},
      {R"({"steps":[],"openEditor":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_run_take_args(json::Value::parse(c.args));
    if (parsed) {
      // Records the failure and moves on, so one wrongly accepted row does not hide the others and
      // error() is not read from a successful parse.
      ADD_FAILURE() << c.args;
      continue;
    }
    EXPECT_EQ(parsed.error(), std::string(kPrefix) + c.cause) << c.args;
  }
}

TEST(RunTakeArgs, ReadsOwnAndRecordingKeysFromOneObject) {
  // "fps" and "targetId" must reach the recording fields and the take's own keys the take.
  // "LeadInMs" and "other" belong to neither and are passed over without an error.
  const auto parsed = parse_run_take_args(json::Value::parse(
      R"({"steps":[{"action":"wait"}],"fps":30,"targetId":77,"LeadInMs":5,"leadInMs":null,"tailMs":0,
          "openEditor":null,"allowNonRetinaCapture":null,"quietMachine":false,"inputTargetId":9,"other":[1]})"));
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->steps.size(), 1u);
  EXPECT_EQ(parsed->steps[0].action, "wait");
  EXPECT_EQ(parsed->recording_fields.fps, 30u);
  EXPECT_EQ(parsed->recording_fields.target_id, 77u);
  EXPECT_EQ(parsed->lead_in_ms, std::nullopt);  // null and the wrongly cased key both leave it absent
  // An explicit 0 is kept and differs from an absent value, for which the runner would use its
  // default of 900.
  EXPECT_EQ(parsed->tail_ms, 0u);
  EXPECT_EQ(parsed->open_editor, std::nullopt);
  EXPECT_EQ(parsed->allow_non_retina_capture, std::nullopt);
  // An absent optional does not equal false, so this shows that false itself was stored.
  EXPECT_EQ(parsed->quiet_machine, false);
  EXPECT_EQ(parsed->input_target_id, 9u);
  // Passes for an absent list and for an empty one; only a list with entries fails.
  EXPECT_FALSE(parsed->recording_fields.camera_device_ids.has_value() &&
               !parsed->recording_fields.camera_device_ids->empty());
}

// The array gives the fields by position, with null for those left out. Whole steps are compared,
// so a null must read the same as a missing key.
TEST(RunTakeArgs, ArrayStepEqualsObjectStep) {
  const auto array = parse_run_take_args(
      json::Value::parse(R"({"steps":[["click",10,20,null,null,null,null,null,null,null,null]]})"));
  const auto object = parse_run_take_args(json::Value::parse(R"({"steps":[{"action":"click","x":10,"y":20}]})"));
  ASSERT_TRUE(array) << array.error();
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(array->steps, object->steps);
  // The JSON integer 10 is accepted for a field of type double.
  EXPECT_EQ(object->steps[0].x, 100.0 / 10);
  const auto empty = parse_run_take_args(json::Value::parse(R"({"steps":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->steps.empty());
}

TEST(RunTakeArgs, EstimatesEachActionsPlannedLength) {
  // Each sum starts with the default dwell of 350 unless the step sets dwellMs. The typed text has
  // 6 characters in 10 bytes, so it costs 45 * 6 = 270 on top of the dwell. A drag of 400 counts
  // 800, and a scroll of 300 counts 300 + 420 = 720.
  const struct {
    const char* step;
    std::uint64_t ms;
  } cases[] = {
      {R"({"action":"move"})", 350 + 420},
      {R"({"action":"move","durationMs":100,"dwellMs":0})", 100},
      {R"({"action":"click"})", 350 + 420 + 90},
      {R"({"action":"rightClick","durationMs":0})", 350 + 90},
      {R"({"action":"doubleClick"})", 350 + 420 + 240},
      {R"({"action":"drag"})", 350 + 840},
      {R"({"action":"drag","durationMs":400})", 350 + 800},
      {R"({"action":"scroll"})", 350 + 1220},
      {R"({"action":"scroll","durationMs":300})", 350 + 720},
      {R"({"action":"type","text":"héllo😀"})", 350 + 45 * 6},
      {R"({"action":"key","key":"cmd+k","dwellMs":10})", 10},
      {R"({"action":"wait","dwellMs":1000})", 1000},
  };
  std::vector<DrivenTakeStep> all;
  std::uint64_t sum = 0;
  for (const auto& c : cases) {
    auto step = DrivenTakeStep::read_json(json::Value::parse(c.step));
    ASSERT_TRUE(step) << c.step;
    EXPECT_EQ(estimate_steps_ms({*step}), c.ms) << c.step;
    all.push_back(*step);
    sum += c.ms;
  }
  // Steps estimated together must equal the sum of the single estimates: no step affects another's
  // length.
  EXPECT_EQ(estimate_steps_ms(all), sum);
}

}  // namespace
}  // namespace fw::driven_take
