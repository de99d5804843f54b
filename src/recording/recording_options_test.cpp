/*
 * Pins the accepted JSON, the refusal texts and the diagnostic text of the recording option
 * records. The start options are read through the command argument layer, so their refusals carry
 * its prefix, while the agent arguments go straight to read_json and show the bare text. Expected
 * strings are compared whole, so a change of wording, field order or field count in the readers
 * shows up here. The accepted cases then check the values that reach the members, including
 * defaults and the array form.
 */
#include "recording/recording_options.h"

#include <gtest/gtest.h>

#include "common/command_args.h"

namespace fw::recording {
namespace {

// Reads "options" the way the router does for start_recording: "ok" or the full refusal text.
std::string read_start_options(const char* options_json, RecordingOptions* out = nullptr) {
  auto body = json::parse(std::string("{\"options\": ") + options_json + "}");
  // Returned as text so that a typo in a test's JSON shows up as a mismatch instead of passing for
  // a refusal.
  if (!body) return "bad test json: " + body.error();
  fw::command::Args args("start_recording", *body);
  auto options = args.required<RecordingOptions>("options");
  if (!options) return options.error();
  // Written only on success; after a refusal the caller's record keeps its old contents.
  if (out) *out = *options;
  return "ok";
}

constexpr const char* kPrefix = "invalid args `options` for command `start_recording`: ";

// Accepted forms, refusal texts and their precedence, as the interface and agents send them.
TEST(RecordingOptionsReader, RefusalTextsAndAcceptedForms) {
  // A std::string copy, because the cases append literals with + and two character pointers can't
  // be added.
  const std::string p = kPrefix;
  // Nineteen valid elements, one for each field, plus a trailing 1. The surplus element is the
  // sole reason for the refusal.
  const std::string twenty =
      R"([null, null, 30, true, null, "None", false, null, [], 200, null, [], [], false, null, false, false, false, false, 1])";
  // The fps cases show that the number's form counts: 60.0 and 6e1 are whole but refused as
  // floating point, and 4294967296 is one above the largest 32-bit value. Zero is accepted, as the
  // reader checks type and range only.
  struct Case {
    std::string options;
    std::string expected;
  } cases[] = {
      {R"({"fps": 30, "show_cursor": false})", "ok"},
      {R"({"fps": 60.0, "show_cursor": true})", p + "invalid type: floating point `60.0`, expected u32"},
      {R"({"fps": 6e1, "show_cursor": true})", p + "invalid type: floating point `60.0`, expected u32"},
      {R"({"fps": "60", "show_cursor": true})", p + "invalid type: string \"60\", expected u32"},
      {R"({"fps": -1, "show_cursor": true})", p + "invalid value: integer `-1`, expected u32"},
      {R"({"fps": 4294967296, "show_cursor": true})", p + "invalid value: integer `4294967296`, expected u32"},
      {R"({"fps": 0, "show_cursor": true})", "ok"},
      {R"({"show_cursor": true})", p + "missing field `fps`"},
      {R"({"fps": 30})", p + "missing field `show_cursor`"},
      {R"({})", p + "missing field `fps`"},
      // Keys are walked in byte order: a bad value beats a missing key, and the first bad key wins.
      {R"({"show_cursor": 1, "audio_source": "both"})",
       p + "unknown variant `both`, expected one of `None`, `SystemAudio`, `Microphone`, `Both`"},
      {R"({"target_id": -5, "camera_size": 1.5})", p + "invalid type: floating point `1.5`, expected i32"},
      {R"({"fps": 30, "show_cursor": true, "audio_source": {"Both": null}})", "ok"},
      {R"({"fps": 30, "show_cursor": true, "audio_source": {"Both": 1}})", p + "invalid type: integer `1`, expected unit"},
      {R"({"fps": 30, "show_cursor": true, "audio_source": {"Both": null, "None": null}})",
       p + "invalid value: map, expected map with a single key"},
      {R"({"fps": 30, "show_cursor": true, "audio_source": 3})", p + "invalid type: integer `3`, expected string or map"},
      {R"({"fps": 30, "show_cursor": true, "camera_device_ids": null})", p + "invalid type: null, expected a sequence"},
      {R"({"fps": 30, "show_cursor": true, "camera_device_id": null, "quality": "high"})", "ok"},
      {R"({"fps": 30, "show_cursor": 0})", p + "invalid type: integer `0`, expected a boolean"},
      {R"({"fps": 30, "show_cursor": true, "area": {"x": 0, "y": 0, "width": 10}})", p + "missing field `height`"},
      {R"({"fps": 30, "show_cursor": true, "area": [0, 0, 1920, 1080]})", "ok"},
      {R"({"fps": 30, "show_cursor": true, "area": [0, 0, 1920]})",
       p + "invalid length 3, expected struct CaptureArea with 4 elements"},
      {R"({"fps": 30, "show_cursor": true, "area": 5})", p + "invalid type: integer `5`, expected struct CaptureArea"},
      {R"({"fps": 30, "show_cursor": true, "camera_position": [1]})",
       p + "invalid length 1, expected struct CameraPosition with 2 elements"},
      {R"({"fps": 30, "show_cursor": true, "source_areas": [{"name": "a", "x": 0, "y": 0, "width": 1, "height": 1, "recordingIndex": null}]})",
       p + "invalid type: null, expected usize"},
      {R"({"fps": 30, "show_cursor": true, "source_areas": [["a", 0, 0, 1]]})",
       p + "invalid length 4, expected struct SourceAreaMetadata with 9 elements"},
      {R"({"fps": 30, "show_cursor": true, "extra_areas": [{"x": 0, "y": 0, "width": 1, "height": "2"}]})",
       p + "invalid type: string \"2\", expected f64"},
      // Array form: elements 1, 3, 4 and 5 must be present; the number is the missing position.
      {"[null, null, 30, true, null]", "ok"},
      {"[null, null, 30, true]", p + "invalid length 4, expected struct RecordingOptions with 19 elements"},
      {"[null]", p + "invalid length 2, expected struct RecordingOptions with 19 elements"},
      {"[]", p + "invalid length 0, expected struct RecordingOptions with 19 elements"},
      {twenty, p + "invalid length 20, expected fewer elements in array"},
      {"true", p + "invalid type: boolean `true`, expected struct RecordingOptions"},
  };
  // The JSON input is printed on a mismatch, since the cases have no names of their own.
  for (const Case& c : cases) EXPECT_EQ(read_start_options(c.options.c_str()), c.expected) << c.options;

  // Here and in the next check the failure comes before the record reader has a value to read, so
  // the text lacks kPrefix.
  auto raw = fw::command::Args::raw("start_recording").required<RecordingOptions>("options");
  EXPECT_EQ(raw.error(), "command start_recording expected a value for key options but the IPC call used a bytes payload");
  const auto empty = json::Value::object();
  EXPECT_EQ(fw::command::Args("start_recording", empty).required<RecordingOptions>("options").error(),
            "command start_recording missing required key options");
}

// The minimal request fills every default; the array form maps onto the same fields.
TEST(RecordingOptionsReader, DefaultsAndValues) {
  RecordingOptions minimal;
  ASSERT_EQ(read_start_options(R"({"fps": 30, "show_cursor": false})", &minimal), "ok");
  // Only fps is set, since false is already the default of show_cursor. Equality of the whole
  // record then proves that each omitted key kept its member's initial value.
  RecordingOptions expected;
  expected.fps = 30;
  EXPECT_EQ(minimal, expected);
  // Spelled out because the comparison above would still pass if an initial value in the struct
  // changed on both sides.
  EXPECT_EQ(minimal.audio_source, AudioSource::SystemAudio);
  EXPECT_EQ(minimal.camera_size, 200);

  RecordingOptions full;
  // Mixes the ways to leave something out: expected_isolated_display_id and absX are null, while
  // recordingIndex and absY are missing. The audio source uses the map form, a single key with a
  // null value.
  ASSERT_EQ(read_start_options(R"({"target_id": 7, "expected_isolated_display_id": null, "fps": 60,
      "show_cursor": true, "area": {"x": 10, "y": 20.5, "width": 1920, "height": 1080}, "audio_source": {"Both": null},
      "camera_device_ids": ["a", "b"], "camera_position": {"x": -3, "y": 4},
      "source_areas": [{"name": "Main", "x": 0, "y": 0, "width": 100, "height": 50, "absX": null, "fullDisplay": true}]})",
                               &full),
            "ok");
  EXPECT_EQ(full.target_id, 7u);
  EXPECT_FALSE(full.expected_isolated_display_id);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(full.area, (CaptureArea{10, 20.5, 1920, 1080}));
  EXPECT_EQ(full.audio_source, AudioSource::Both);
  EXPECT_EQ(full.camera_position, (CameraPosition{-3, 4}));
  // ASSERT stops the test here, because the lines below index element 0.
  ASSERT_EQ(full.source_areas.size(), 1u);
  EXPECT_EQ(full.source_areas[0].recording_index, 0u);
  EXPECT_FALSE(full.source_areas[0].abs_x);
  EXPECT_EQ(full.source_areas[0].full_display, true);

  // Elements map by position: index 2 is fps, index 3 show_cursor and index 4 area. The last null
  // can't be dropped, though the fourteen fields after it can.
  RecordingOptions from_array;
  ASSERT_EQ(read_start_options("[null, null, 30, true, null]", &from_array), "ok");
  EXPECT_FALSE(from_array.target_id);
  EXPECT_EQ(from_array.fps, 30u);
  EXPECT_TRUE(from_array.show_cursor);
  EXPECT_FALSE(from_array.area);
}

// The start logs the options in this exact form.
TEST(RecordingOptionsReader, DiagnosticText) {
  RecordingOptions o;
  o.fps = 30;
  // The values cover the float forms: whole numbers keep ".0", 0.5 stays as it is and 1e-7 uses an
  // exponent without padding.
  o.area = CaptureArea{0, 0.5, 1920, 1e-7};
  o.camera_device_ids = {"cam \"1\""};
  // Distinct numbers make swapped fields visible. An empty abs_y prints None, while a full_display
  // of false prints Some(false), so absent and false stay apart.
  o.source_areas.push_back({"A", 1, 2, 3, 4, 5, 6.25, std::nullopt, false});
  o.mic_device_id = "mic";
  EXPECT_EQ(describe(o),
            "RecordingOptions { target_id: None, expected_isolated_display_id: None, fps: 30, show_cursor: false, "
            "area: Some(CaptureArea { x: 0.0, y: 0.5, width: 1920.0, height: 1e-7 }), audio_source: SystemAudio, "
            "camera_enabled: false, camera_device_id: None, camera_device_ids: [\"cam \\\"1\\\"\"], camera_size: 200, "
            "camera_position: None, extra_areas: [], source_areas: [SourceAreaMetadata { name: \"A\", x: 1.0, y: 2.0, "
            "width: 3.0, height: 4.0, recording_index: 5, abs_x: Some(6.25), abs_y: None, full_display: Some(false) }], "
            "mic_voice_processing: false, mic_device_id: Some(\"mic\"), record_other_instances: false, "
            "record_self: false, isolate_physical_input_telemetry: false, computer_use_cursor_telemetry: false }");
}

// The agent bridge's record: camelCase, all optional, the array form needs all sixteen elements.
TEST(AgentRecordingStartArgsReader, OptionalFieldsAndArrayLength) {
  // The unknown key is skipped and the null area counts as absent, leaving fps as the one field
  // set.
  auto only_fps = AgentRecordingStartArgs::read_json(*json::parse(R"({"fps": 24, "unknown": 1, "area": null})"));
  ASSERT_TRUE(only_fps);
  AgentRecordingStartArgs expected;
  expected.fps = 24;
  EXPECT_EQ(*only_fps, expected);
  EXPECT_EQ(AgentRecordingStartArgs::read_json(*json::parse(R"({"displayIndex": -1})")).error(),
            "invalid value: integer `-1`, expected usize");
  // Index 2 is the first one missing. No field of this record may be cut off, so nulls alone don't
  // shorten the array form.
  EXPECT_EQ(AgentRecordingStartArgs::read_json(*json::parse("[null, null]")).error(),
            "invalid length 2, expected struct AgentRecordingStartArgs with 16 elements");
}

}  // namespace
}  // namespace fw::recording
