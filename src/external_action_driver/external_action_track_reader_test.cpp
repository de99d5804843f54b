// Reading tracks and the choreography arguments: defaults, number kinds, key order and the exact
// texts of every refusal agents see behind the command prefixes.
#include "external_action_driver/external_action_track_reader.h"

#include <functional>

#include <gtest/gtest.h>

namespace fw::external_action {
namespace {

// A text that doesn't parse marks the test as failed but still yields a default Value, so the
// caller needs no check of its own.
json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(json::Value());
}

// A complete, valid action, so that a failure in a track built with it points to the track's own
// members.
constexpr const char* kFocus =
    R"({"type":"focus","id":"a1","atMs":0,"targetId":"t","point":{"x":0.5,"y":0.5}})";

// Builds a track with one target and one action. `extra_members` goes in the middle and has to be
// empty or end with a comma: "\"failurePolicy\":\"continue\"," fits, and without its comma the
// text would no longer be JSON.
std::string track_with(std::string_view extra_members) {
  return std::string(R"({"schemaVersion":"framewell.external-actions/v1","id":"take","durationMs":1000,)") +
         std::string(extra_members) + R"("targets":[{"id":"t","windowId":7}],"actions":[)" + kFocus + "]}";
}

// None of the three defaulted keys is present, so the values checked come from the initializers of
// ExternalActionTrack.
TEST(ExternalActionTrackReader, ObjectWithoutDefaultsReadsStopBackgroundFalse) {
  const auto track = deserialize_external_action_track(parse(track_with("")));
  ASSERT_TRUE(track) << track.error();
  EXPECT_EQ(track->failure_policy, ExternalFailurePolicy::Stop);
  EXPECT_EQ(track->pointer_control, ExternalPointerControl::Background);
  EXPECT_FALSE(track->allow_pointer_takeover);
  // The size is asserted, not just expected, because indexing an empty vector below would be
  // undefined.
  ASSERT_EQ(track->targets.size(), 1u);
  EXPECT_EQ(track->targets[0].window_id, 7u);
  EXPECT_FALSE(track->targets[0].expected_owner_pid);
  ASSERT_EQ(track->actions.size(), 1u);
  EXPECT_EQ(track->actions[0].id, "a1");
}

TEST(ExternalActionTrackReader, AcceptedShapesAndValues) {
  struct Case {
    const char* what;
    std::string text;
    ExternalFailurePolicy policy;
    ExternalPointerControl control;
    std::uint64_t duration;
  };
  // The array form needs all eight values in declaration order. Its target is an array too, with
  // nulls holding the places of the optional fields, while the action stays an object: the two
  // forms mix freely between levels.
  const std::string array_form =
      std::string(R"(["framewell.external-actions/v1","take",1000,"continue","exclusive",true,)") +
      R"([["t",7,null,null,null]],[)" + kFocus + "]]";
  const Case cases[] = {
      {"exclusive as a one-key map with null", track_with(R"("pointerControl":{"exclusive":null},)"),
       ExternalFailurePolicy::Stop, ExternalPointerControl::Exclusive, 1000},
      {"continue by name", track_with(R"("failurePolicy":"continue",)"),
       ExternalFailurePolicy::Continue, ExternalPointerControl::Background, 1000},
      {"the array of eight values", array_form, ExternalFailurePolicy::Continue,
       ExternalPointerControl::Exclusive, 1000},
  };
  // A refused case ends the test, since reading through an empty result isn't allowed; a wrong
  // value only marks its case, and `what` names it.
  for (const auto& c : cases) {
    const auto track = deserialize_external_action_track(parse(c.text));
    ASSERT_TRUE(track) << c.what << ": " << track.error();
    EXPECT_EQ(track->failure_policy, c.policy) << c.what;
    EXPECT_EQ(track->pointer_control, c.control) << c.what;
    EXPECT_EQ(track->duration_ms, c.duration) << c.what;
  }
  // Edge values are set on a track known to be good, so that only they can cause a refusal.
  auto big = parse(track_with(""));
  // The largest 64-bit unsigned value has to survive exactly. One more no longer fits an integer
  // kind and is refused as a floating point in RefusalsOfTracks.
  big["durationMs"] = parse("18446744073709551615");
  // An empty version text passes, as the reader checks that it is a string and not which one.
  big["schemaVersion"] = "";
  // The first target has a null `windowId` and the second none at all; both are accepted. The
  // process numbers -1 and 0 fit the signed field and are kept as they are, since limits are left
  // to the compiler.
  big["targets"] = parse(R"([{"id":"t","windowId":null,"expectedOwnerPid":-1},{"id":"u","expectedOwnerPid":0}])");
  // An empty list satisfies a required field; only a missing key is refused.
  big["actions"] = json::Value::array();
  const auto read = deserialize_external_action_track(big);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->duration_ms, 18446744073709551615ull);
  EXPECT_FALSE(read->targets[0].window_id);
  EXPECT_EQ(read->targets[0].expected_owner_pid, -1);
  EXPECT_EQ(read->targets[1].expected_owner_pid, 0);
  EXPECT_TRUE(read->actions.empty());
}

TEST(ExternalActionTrackReader, RefusalsOfTracks) {
  // All five required members and none of the defaulted ones, without braces so that the helpers
  // below can add to it.
  const std::string base = R"("schemaVersion":"framewell.external-actions/v1","id":"take","durationMs":1000,"targets":[],"actions":[])";
  // Puts `members` in front of the valid base, so it needs a trailing comma. The position in the
  // text has no effect on the fault reported, because the parsed value holds its keys in byte
  // order.
  auto with = [&](std::string_view members) { return "{" + std::string(members) + base + "}"; };
  // Removes one key from the valid base and writes the value back to text, since the cases hold
  // text.
  auto without = [&](std::string_view key) {
    auto value = parse("{" + base + "}");
    value.erase(std::string(key));
    return json::write(value);
  };
  // The message lists the keys in the order the reader declares them, not alphabetically.
  const std::string track_keys =
      "one of `schemaVersion`, `id`, `durationMs`, `failurePolicy`, `pointerControl`, "
      "`allowPointerTakeover`, `targets`, `actions`";
  struct Case {
    std::string text;
    std::string error;
  };
  // Keys are visited in byte order and missing fields are looked for last. So `zzz` is reported
  // although `id` is absent, but a text in `durationMs` comes before `zzz`. The kind of a number
  // counts, not its value: 1000.0, 1e3 and -0 are floating points and refused as a type, while -1
  // is an integer and refused as a value. An array of three values reports length 6, because
  // positions 3 to 5 take defaults and `targets` at 6 can't.
  const Case cases[] = {
      {"null", "invalid type: null, expected struct ExternalActionTrack"},
      {R"("track")", "invalid type: string \"track\", expected struct ExternalActionTrack"},
      {with(R"("failurePolicy":null,)"), "invalid type: null, expected string or map"},
      {with(R"("allowPointerTakeover":null,)"), "invalid type: null, expected a boolean"},
      {with(R"("failurePolicy":"Continue",)"),
       "unknown variant `Continue`, expected `stop` or `continue`"},
      {with(R"("pointerControl":{"exclusive":1},)"), "invalid type: integer `1`, expected unit"},
      {with(R"("pointerControl":{"exclusive":{}},)"), "invalid type: map, expected unit"},
      {with(R"("pointerControl":{},)"), "invalid value: map, expected map with a single key"},
      {with(R"("pointerControl":{"background":null,"exclusive":null},)"),
       "invalid value: map, expected map with a single key"},
      {with(R"("pointerControl":["exclusive"],)"), "invalid type: sequence, expected string or map"},
      {R"({"schemaVersion":"s","id":"i","durationMs":1000.0,"targets":[],"actions":[]})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"schemaVersion":"s","id":"i","durationMs":1e3,"targets":[],"actions":[]})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"schemaVersion":"s","id":"i","durationMs":-1,"targets":[],"actions":[]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"schemaVersion":"s","id":"i","durationMs":18446744073709551616,"targets":[],"actions":[]})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"schemaVersion":"s","id":"i","durationMs":-0,"targets":[],"actions":[]})",
       "invalid type: floating point `-0.0`, expected u64"},
      {R"({"schemaVersion":"s","id":"i","durationMs":1,"targets":{},"actions":[]})",
       "invalid type: map, expected a sequence"},
      {with(R"("zzz":1,)"), "unknown field `zzz`, expected " + track_keys},
      {with(R"("Id":"x",)"), "unknown field `Id`, expected " + track_keys},
      {R"({"schemaVersion":"s","durationMs":1,"targets":[],"actions":[],"zzz":1})",
       "unknown field `zzz`, expected " + track_keys},
      {R"({"schemaVersion":"s","id":"i","durationMs":"1","targets":[],"actions":[],"zzz":1})",
       "invalid type: string \"1\", expected u64"},
      {R"({"durationMs":1,"targets":[],"actions":[]})", "missing field `schemaVersion`"},
      {without("id"), "missing field `id`"},
      {without("targets"), "missing field `targets`"},
      {without("actions"), "missing field `actions`"},
      {R"(["s","i",1])", "invalid length 6, expected struct ExternalActionTrack with 8 elements"},
      {R"(["s","i",1,"stop","background",false,[],[],0])",
       "invalid length 9, expected fewer elements in array"},
      // Capital letters sort first: the unknown key wins over a fault inside the actions.
      {R"({"schemaVersion":"s","id":"i","durationMs":1,"targets":[],"actions":[5],"Zed":1})",
       "unknown field `Zed`, expected " + track_keys},
  };
  // The assertion guards the call of error() below, which is only allowed on a refused result.
  for (const auto& c : cases) {
    const auto track = deserialize_external_action_track(parse(c.text));
    ASSERT_FALSE(track) << c.text;
    EXPECT_EQ(track.error(), c.error) << c.text;
  }
}

TEST(ExternalActionTrackReader, RefusalsOfTargets) {
  // Wraps one target in an otherwise valid track. The expected messages carry no path or index, so
  // a target's fault reaches the caller with its text unchanged.
  auto with_target = [](std::string_view target) {
    return std::string(R"({"schemaVersion":"s","id":"i","durationMs":1,"actions":[],"targets":[)") +
           std::string(target) + "]}";
  };
  const std::string target_keys =
      "one of `id`, `windowId`, `expectedOwnerPid`, `expectedAppName`, `expectedTitleContains`";
  struct Case {
    std::string target;
    std::string error;
  };
  // The integers lie one past a limit: 4294967296 for the unsigned 32-bit window number,
  // 2147483648 and -2147483649 for the signed process number. The array ["t"] reports length 2
  // rather than 1, as `windowId` at position 1 may be left off but `expectedOwnerPid` at 2 may
  // not.
  const Case cases[] = {
      {R"({"id":"t","windowId":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"t","windowId":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"t","windowId":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":"t","expectedOwnerPid":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"t","expectedOwnerPid":-2147483649})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"id":"t","expectedAppName":7})", "invalid type: integer `7`, expected a string"},
      {R"({"id":"t","title":"x"})", "unknown field `title`, expected " + target_keys},
      {R"({"windowId":1})", "missing field `id`"},
      {R"(["t"])", "invalid length 2, expected struct ExternalTarget with 5 elements"},
      {R"(["t",1,null,null,null,null])", "invalid length 6, expected fewer elements in array"},
      {R"(true)", "invalid type: boolean `true`, expected struct ExternalTarget"},
  };
  // The target's text is printed with each failure, as the wrapping track is the same for every
  // case.
  for (const auto& c : cases) {
    const auto track = deserialize_external_action_track(parse(with_target(c.target)));
    ASSERT_FALSE(track) << c.target;
    EXPECT_EQ(track.error(), c.error) << c.target;
  }
}

// First one accepted request for each record, then the refusals of all three in a single table.
TEST(ExternalActionTrackReader, ArgumentRecords) {
  const std::string track = track_with("");
  const auto preflight = read_preflight_args(parse(R"({"track":)" + track + "}"));
  ASSERT_TRUE(preflight) << preflight.error();
  EXPECT_EQ(preflight->track.id, "take");

  // The epoch value is larger than 32 bits can hold, so it would show a field or conversion that
  // is too narrow.
  const auto start = read_start_args(
      parse(R"({"startEpochMs":1700000000000,"expectedTrackHash":"sha256-ab","track":)" + track + "}"));
  ASSERT_TRUE(start) << start.error();
  EXPECT_EQ(start->start_epoch_ms, 1700000000000u);
  EXPECT_EQ(start->expected_track_hash, "sha256-ab");

  const auto job = read_job_args(parse(R"({"jobId":"job-1"})"));
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(job->job_id, "job-1");

  struct Case {
    const char* what;
    // The three readers return different types; reducing each to its error text lets them share
    // one table.
    std::function<std::string(const json::Value&)> read;
    std::string args;
    std::string error;
  };
  // These call error() without looking at the result first, so the table may hold only arguments
  // that are refused.
  auto preflight_error = [](const json::Value& v) { return read_preflight_args(v).error(); };
  auto start_error = [](const json::Value& v) { return read_start_args(v).error(); };
  auto job_error = [](const json::Value& v) { return read_job_args(v).error(); };
  // A sound key doesn't hide a later fault, and the first fault in byte order wins: `a` is
  // reported before the empty `track` is looked at, and `force` before the missing start fields. A
  // wrong type also comes before a missing field, as with the text in `startEpochMs` when `track`
  // is absent. Faults inside the track arrive without a prefix.
  const Case cases[] = {
      {"preflight without args", preflight_error, "{}", "missing field `track`"},
      {"preflight args null", preflight_error, "null",
       "invalid type: null, expected struct PreflightArgs"},
      {"preflight array too short", preflight_error, "[]",
       "invalid length 0, expected struct PreflightArgs with 1 element"},
      {"preflight extra key", preflight_error, R"({"a":1,"track":{}})",
       "unknown field `a`, expected `track`"},
      {"preflight track fault", preflight_error, R"({"track":{"durationMs":1,"targets":[],"actions":[]}})",
       "missing field `schemaVersion`"},
      {"start epoch as a string", start_error, R"({"startEpochMs":"1","expectedTrackHash":"h"})",
       "invalid type: string \"1\", expected u64"},
      {"start keys", start_error, R"({"force":true})",
       "unknown field `force`, expected one of `startEpochMs`, `expectedTrackHash`, `track`"},
      // "expectedTrackHash" sorts before "track": its fault is the one reported.
      {"start fault order", start_error, R"({"expectedTrackHash":1,"startEpochMs":1,"track":5})",
       "invalid type: integer `1`, expected a string"},
      {"start array too short", start_error, "[1]",
       "invalid length 1, expected struct StartArgs with 3 elements"},
      {"job extra key", job_error, R"({"jobId":"j","force":true})",
       "unknown field `force`, expected `jobId`"},
      {"job without id", job_error, "{}", "missing field `jobId`"},
      {"job id number", job_error, R"({"jobId":5})", "invalid type: integer `5`, expected a string"},
  };
  // Expectations don't stop the loop, so one run shows every message that differs.
  for (const auto& c : cases) EXPECT_EQ(c.read(parse(c.args)), c.error) << c.what;
}

}  // namespace
}  // namespace fw::external_action
