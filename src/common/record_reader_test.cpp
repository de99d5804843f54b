/*
 * Runs the record engine over small records that cover required, defaulted and optional fields,
 * nested records, lists and an enum. Each record has a reader table, kept as a function-local
 * static and reached through a static read_json when the record is nested, or through a function
 * when it is read at the top level. One table-driven test parses JSON text, reads it and compares
 * the exact refusal text. The other tests check the values that arrive in the members, the
 * defaults that stay, and the text helpers on their own.
 */
#include "common/record_reader.h"

#include <functional>

#include <gtest/gtest.h>

namespace fw::json {
namespace {

// Records shaped like the system's argument records, defined here to exercise the engine.

struct CaptureArea {
  double x = 0, y = 0, width = 0, height = 0;
  // This signature satisfies HasReadJson, so std::optional<CaptureArea> and
  // std::vector<CaptureArea> members find their reader without one being passed.
  static Read<CaptureArea> read_json(const Value& value);
};
Read<CaptureArea> CaptureArea::read_json(const Value& value) {
  // The table is built on the first call and then shared; initialisation of a local static is
  // thread-safe. All four keys are required, and their order gives the array form [x, y, width,
  // height].
  static const auto reader = RecordReader<CaptureArea>("CaptureArea", UnknownKeys::Ignore)
                                 .required("x", &CaptureArea::x)
                                 .required("y", &CaptureArea::y)
                                 .required("width", &CaptureArea::width)
                                 .required("height", &CaptureArea::height);
  return reader.read(value);
}

// Whole-number coordinates, unlike CaptureArea: {"x": 1.5, "y": 2} is refused as a floating point
// where i32 is expected.
struct CameraPosition {
  std::int32_t x = 0, y = 0;
  static Read<CameraPosition> read_json(const Value& value) {
    static const auto reader = RecordReader<CameraPosition>("CameraPosition", UnknownKeys::Ignore)
                                   .required("x", &CameraPosition::x)
                                   .required("y", &CameraPosition::y);
    return reader.read(value);
  }
};

// An enum has neither read_json nor a ReaderOf specialisation, so a field of this type must be
// given read_audio_source explicitly, or the table doesn't compile.
enum class AudioSource { None, SystemAudio, Microphone, Both };
Read<AudioSource> read_audio_source(const Value& value) {
  // The order here is the order of the names in the "unknown variant" text. Matching is
  // case-sensitive, so "both" is refused while "Both" is taken.
  static constexpr Variant<AudioSource> kVariants[] = {{"None", AudioSource::None},
                                                        {"SystemAudio", AudioSource::SystemAudio},
                                                        {"Microphone", AudioSource::Microphone},
                                                        {"Both", AudioSource::Both}};
  return read_unit_variant(value, kVariants);
}

// The record has nine table entries, five of them required. The array ["a", 0, 0, 1] fills
// positions 0 to 3 and is refused at position 4, height, with "invalid length 4".
struct SourceAreaMetadata {
  std::string name;
  double x = 0, y = 0, width = 0, height = 0;
  // The type alone would pick read_u64 and its word "u64"; the table passes read_usize so that
  // refusals say "usize".
  std::uint64_t recording_index = 0;
  // For these optionals null and absence both give none. recordingIndex above is defaulted but not
  // optional, so absence keeps 0 while null is refused.
  std::optional<double> abs_x, abs_y;
  std::optional<bool> full_display;
  static Read<SourceAreaMetadata> read_json(const Value& value) {
    using S = SourceAreaMetadata;
    // The last four fields are defaulted rather than optional, so an array may stop after height,
    // just as an object may leave their keys out.
    static const auto reader = RecordReader<S>("SourceAreaMetadata", UnknownKeys::Ignore)
                                   .required("name", &S::name)
                                   .required("x", &S::x)
                                   .required("y", &S::y)
                                   .required("width", &S::width)
                                   .required("height", &S::height)
                                   .defaulted("recordingIndex", &S::recording_index, read_usize)
                                   .defaulted("absX", &S::abs_x)
                                   .defaulted("absY", &S::abs_y)
                                   .defaulted("fullDisplay", &S::full_display);
    return reader.read(value);
  }
};

// The member initialisers are the defaults of absent keys. Changing one, such as camera_size =
// 200, changes what a shorter input means.
struct RecordingOptions {
  std::optional<std::uint32_t> target_id;
  std::optional<std::uint32_t> expected_isolated_display_id;
  std::uint32_t fps = 0;
  bool show_cursor = false;
  // The nested area takes either form itself, so {"x": 0, ...} and [0, 0, 1920, 1080] both work
  // inside the outer object.
  std::optional<CaptureArea> area;
  // The default is SystemAudio and not the first enumerator, so an absent key differs from an
  // explicit "None".
  AudioSource audio_source = AudioSource::SystemAudio;
  bool camera_enabled = false;
  std::optional<std::string> camera_device_id;
  // Lists are not optional: an absent key leaves the list empty, but null is refused with
  // "expected a sequence".
  std::vector<std::string> camera_device_ids;
  std::int32_t camera_size = 200;
  std::optional<CameraPosition> camera_position;
  std::vector<CaptureArea> extra_areas;
  std::vector<SourceAreaMetadata> source_areas;
  bool mic_voice_processing = false;
  std::optional<std::string> mic_device_id;
  bool record_other_instances = false;
  bool record_self = false;
  bool isolate_physical_input_telemetry = false;
  bool computer_use_cursor_telemetry = false;
};
const RecordReader<RecordingOptions>& recording_options() {
  using R = RecordingOptions;
  // Field order is the array layout: target_id 0, expected_isolated_display_id 1, fps 2,
  // show_cursor 3, area 4, then the defaulted rest up to 18. The array [null] gives "invalid
  // length 2", because position 1 may be missing and fps at 2 is the first that may not. The
  // number in that text is thus the first position that can't be absent, not the array's length.
  // Inserting a field in the middle shifts the later positions and breaks the array cases.
  static const auto reader = RecordReader<R>("RecordingOptions", UnknownKeys::Ignore)
                                 .optional("target_id", &R::target_id)
                                 .defaulted("expected_isolated_display_id", &R::expected_isolated_display_id)
                                 .required("fps", &R::fps)
                                 .required("show_cursor", &R::show_cursor)
                                 .optional("area", &R::area)
                                 .defaulted("audio_source", &R::audio_source, read_audio_source)
                                 .defaulted("camera_enabled", &R::camera_enabled)
                                 .defaulted("camera_device_id", &R::camera_device_id)
                                 .defaulted("camera_device_ids", &R::camera_device_ids)
                                 .defaulted("camera_size", &R::camera_size)
                                 .defaulted("camera_position", &R::camera_position)
                                 .defaulted("extra_areas", &R::extra_areas)
                                 .defaulted("source_areas", &R::source_areas)
                                 .defaulted("mic_voice_processing", &R::mic_voice_processing)
                                 .defaulted("mic_device_id", &R::mic_device_id)
                                 .defaulted("record_other_instances", &R::record_other_instances)
                                 .defaulted("record_self", &R::record_self)
                                 .defaulted("isolate_physical_input_telemetry", &R::isolate_physical_input_telemetry)
                                 .defaulted("computer_use_cursor_telemetry", &R::computer_use_cursor_telemetry);
  return reader;
}

// key_code is 16 bits wide, so 65535 is taken and 65536 refused. hold_ms starts at 90, which stays
// when holdMs is absent.
struct AgentKeyArgs {
  std::uint16_t key_code = 0;
  std::optional<std::string> key_char;
  std::uint32_t modifiers = 0;
  std::uint64_t hold_ms = 90;
};
const RecordReader<AgentKeyArgs>& agent_key() {
  using A = AgentKeyArgs;
  // Only keyCode is required, so the array [12] is complete, while [] is refused with "invalid
  // length 0". An unlisted key in an object is an error.
  static const auto reader = RecordReader<A>("AgentKeyArgs", UnknownKeys::Refuse)
                                 .required("keyCode", &A::key_code)
                                 .defaulted("keyChar", &A::key_char)
                                 .defaulted("modifiers", &A::modifiers)
                                 .defaulted("holdMs", &A::hold_ms);
  return reader;
}

// pid is an integer and the coordinates are doubles, so 42.0 is refused for pid while a whole
// number such as 300 is converted for x.
struct AgentAxPressArgs {
  std::int32_t pid = 0;
  double x = 0, y = 0;
};
const RecordReader<AgentAxPressArgs>& agent_ax_press() {
  using A = AgentAxPressArgs;
  // Object keys are visited in byte order, and the first problem met ends the read. With {"alpha":
  // 1, "pid": "7"} the unknown "alpha" comes before the bad pid and is the one reported. Absent
  // keys are looked for only after the keys present have been read, in table order, so {"x": 1}
  // names pid before y.
  static const auto reader = RecordReader<A>("AgentAxPressArgs", UnknownKeys::Refuse)
                                 .required("pid", &A::pid)
                                 .required("x", &A::x)
                                 .required("y", &A::y);
  return reader;
}

// Mixes required fields with two that have defaults; click_count starts at 1, not 0, so an absent
// clickCount can be told from a reader that cleared the member.
struct AgentPostClickArgs {
  std::int32_t pid = 0;
  double x = 0, y = 0;
  std::int32_t click_count = 1;
  bool right = false;
};
const RecordReader<AgentPostClickArgs>& agent_post_click() {
  using A = AgentPostClickArgs;
  // The array [42, 10, 20] ends after the required fields and is accepted. A null for "right" is
  // refused, as a plain bool has no none.
  static const auto reader = RecordReader<A>("AgentPostClickArgs", UnknownKeys::Refuse)
                                 .required("pid", &A::pid)
                                 .required("x", &A::x)
                                 .required("y", &A::y)
                                 .defaulted("clickCount", &A::click_count)
                                 .defaulted("right", &A::right);
  return reader;
}

// Two optional texts and a flag, to set the two kinds of leniency side by side.
struct AgentPreparingArgs {
  std::optional<std::string> subject, phase;
  bool done = false;
};
const RecordReader<AgentPreparingArgs>& agent_preparing() {
  using A = AgentPreparingArgs;
  // optional() accepts a missing key in an object but wants the position filled in an array.
  // ["Mail"] is refused with "invalid length 1" because phase at position 1 is absent; ["Mail",
  // null] passes because done at position 2 is defaulted.
  static const auto reader = RecordReader<A>("AgentPreparingArgs", UnknownKeys::Refuse)
                                 .optional("subject", &A::subject)
                                 .optional("phase", &A::phase)
                                 .defaulted("done", &A::done);
  return reader;
}

// Element type of a list, read through its own read_json. Both keys are required and unknown ones
// are ignored.
struct AgentActivityBeat {
  std::uint64_t at_ms = 0;
  std::string label;
  static Read<AgentActivityBeat> read_json(const Value& value) {
    using B = AgentActivityBeat;
    static const auto reader = RecordReader<B>("AgentActivityBeat", UnknownKeys::Ignore)
                                   .required("atMs", &B::at_ms)
                                   .required("label", &B::label);
    return reader.read(value);
  }
};
// Holds a list of nested records. A failure inside an element comes out unchanged, so {"beats":
// [{"atMs": 1}]} says only "missing field `label`", with no index or outer key.
struct AgentActivityArgs {
  std::optional<std::string> subject;
  std::optional<std::uint64_t> start_epoch_ms;
  std::vector<AgentActivityBeat> beats;
};
const RecordReader<AgentActivityArgs>& agent_activity() {
  using A = AgentActivityArgs;
  // [null, null] fills both optional positions and leaves beats empty. [null] stops at position 1
  // and is refused with "invalid length 1".
  static const auto reader = RecordReader<A>("AgentActivityArgs", UnknownKeys::Ignore)
                                 .optional("subject", &A::subject)
                                 .optional("startEpochMs", &A::start_epoch_ms)
                                 .defaulted("beats", &A::beats);
  return reader;
}

// Every member is optional, so an empty object is a valid input and gives a record of nones.
struct AgentPlaceWindowArgs {
  std::optional<std::uint32_t> window_id;
  std::optional<std::string> window_label;
  std::optional<std::uint64_t> display_index;
  std::optional<double> x, y, width, height;
};
const RecordReader<AgentPlaceWindowArgs>& agent_place_window() {
  using A = AgentPlaceWindowArgs;
  // In array form all seven positions must be held, so six nulls are refused at position 6,
  // height. displayIndex wraps read_usize in optional_of because an explicit reader replaces the
  // one chosen by type, null handling included.
  static const auto reader = RecordReader<A>("AgentPlaceWindowArgs", UnknownKeys::Ignore)
                                 .optional("windowId", &A::window_id)
                                 .optional("windowLabel", &A::window_label)
                                 .optional("displayIndex", &A::display_index, optional_of<std::uint64_t>(read_usize))
                                 .optional("x", &A::x)
                                 .optional("y", &A::y)
                                 .optional("width", &A::width)
                                 .optional("height", &A::height);
  return reader;
}

// The smallest strict record: one required text.
struct PointerApprovalRequestArgs {
  std::string message;
};
const RecordReader<PointerApprovalRequestArgs>& pointer_approval() {
  // A single field exercises the singular wording, "with 1 element", and a key list of just
  // `message` without "one of".
  static const auto reader = RecordReader<PointerApprovalRequestArgs>("PointerApprovalRequestArgs",
                                                                      UnknownKeys::Refuse)
                                 .required("message", &PointerApprovalRequestArgs::message);
  return reader;
}

// One defaulted flag, so both {} and [] are complete inputs.
struct AgentRestoreSceneArgs {
  bool cancel_capture_selection = false;
};
const RecordReader<AgentRestoreSceneArgs>& agent_restore_scene() {
  // With one field, [true, false] has two elements for one position and is refused as too long,
  // even though the only field is defaulted.
  static const auto reader = RecordReader<AgentRestoreSceneArgs>("AgentRestoreSceneArgs", UnknownKeys::Ignore)
                                 .defaulted("cancelCaptureSelection", &AgentRestoreSceneArgs::cancel_capture_selection);
  return reader;
}

// The error text of one read, or "ok".
using Check = std::function<std::string(const Value&)>;
// Keeps a reference to the reader, not a copy, so the reader must outlive the returned check. The
// readers passed below are function-local statics, which last until the program ends.
template <class Reader>
Check outcome(const Reader& reader) {
  return [&reader](const Value& value) {
    auto result = reader.read(value);
    return result ? std::string("ok") : result.error();
  };
}
// Goes through read_as, so the reader is put together from the types alone: optional first, which
// takes null, then CaptureArea's read_json.
Check options_area() {
  return [](const Value& value) {
    auto result = read_as<std::optional<CaptureArea>>(value);
    return result ? std::string("ok") : result.error();
  };
}
// Calls the enum's reader directly, to reach inputs such as a bare number or a map with two keys
// without a record around them.
Check audio_source() {
  return [](const Value& value) {
    auto result = read_audio_source(value);
    return result ? std::string("ok") : result.error();
  };
}

// Every refusal text of the engine, against the records that carry it.
TEST(RecordReader, AcceptsAndRefusesWithExactTexts) {
  // The check is type-erased, so records of different types can share one table; `expected` is
  // "ok" or the whole refusal text.
  struct Case {
    const char* what;
    Check check;
    const char* input;
    const char* expected;
  };
  // Several rows hold two faults and fix which one is reported. {"fps": -1} also lacks
  // show_cursor, but present keys are read first, so the bad value wins. With camera_size, fps and
  // show_cursor given, camera_size comes first in byte order and its string is reported before the
  // integer in show_cursor. In arrays the elements are read before the length is judged, so [true,
  // 10, 20, 1] reports the boolean. Other rows sit just past a limit: 4294967296 is 2^32, one
  // above the u32 maximum.
  const Case cases[] = {
      // Recording options: required keys, number kinds and ranges, lists, nested records.
      {"options complete", outcome(recording_options()), R"({"fps": 30, "show_cursor": false})", "ok"},
      {"fps absent", outcome(recording_options()), R"({"show_cursor": false})", "missing field `fps`"},
      {"fps before show_cursor", outcome(recording_options()), R"({})", "missing field `fps`"},
      {"show_cursor absent", outcome(recording_options()), R"({"fps": 30})", "missing field `show_cursor`"},
      {"fps float", outcome(recording_options()), R"({"fps": 60.0, "show_cursor": true})",
       "invalid type: floating point `60.0`, expected u32"},
      {"fps exponent", outcome(recording_options()), R"({"fps": 6e1, "show_cursor": true})",
       "invalid type: floating point `60.0`, expected u32"},
      {"fps string", outcome(recording_options()), R"({"fps": "30", "show_cursor": true})",
       "invalid type: string \"30\", expected u32"},
      {"fps negative", outcome(recording_options()), R"({"fps": -1, "show_cursor": true})",
       "invalid value: integer `-1`, expected u32"},
      {"fps too big", outcome(recording_options()), R"({"fps": 4294967296, "show_cursor": true})",
       "invalid value: integer `4294967296`, expected u32"},
      {"fps zero", outcome(recording_options()), R"({"fps": 0, "show_cursor": true})", "ok"},
      {"bad value before absent key", outcome(recording_options()), R"({"fps": -1})",
       "invalid value: integer `-1`, expected u32"},
      {"first bad key in byte order", outcome(recording_options()),
       R"({"show_cursor": 1, "camera_size": "x", "fps": 30})", "invalid type: string \"x\", expected i32"},
      {"bool refuses 1", outcome(recording_options()), R"({"fps": 30, "show_cursor": 1})",
       "invalid type: integer `1`, expected a boolean"},
      {"audio lower case", outcome(recording_options()), R"({"fps": 30, "show_cursor": true, "audio_source": "both"})",
       "unknown variant `both`, expected one of `None`, `SystemAudio`, `Microphone`, `Both`"},
      {"audio map", outcome(recording_options()),
       R"({"fps": 30, "show_cursor": true, "audio_source": {"Both": null}})", "ok"},
      {"camera ids null", outcome(recording_options()),
       R"({"fps": 30, "show_cursor": true, "camera_device_ids": null})", "invalid type: null, expected a sequence"},
      {"camera id null", outcome(recording_options()),
       R"({"fps": 30, "show_cursor": true, "camera_device_id": null})", "ok"},
      {"area without height", outcome(recording_options()),
       R"({"fps": 30, "show_cursor": true, "area": {"x": 0, "y": 0, "width": 5}})", "missing field `height`"},
      {"area as array", outcome(recording_options()),
       R"({"fps": 30, "show_cursor": true, "area": [0, 0, 1920, 1080]})", "ok"},
      {"area as string", outcome(recording_options()), R"({"fps": 30, "show_cursor": true, "area": "x"})",
       "invalid type: string \"x\", expected struct CaptureArea"},
      {"unknown key ignored", outcome(recording_options()), R"({"fps": 30, "show_cursor": true, "quality": 9})",
       "ok"},
      {"source area index null", outcome(recording_options()),
       R"({"fps": 30, "show_cursor": true, "source_areas": [{"name": "a", "x": 0, "y": 0, "width": 1, "height": 1, "recordingIndex": null}]})",
       "invalid type: null, expected usize"},
      {"source area index negative", outcome(recording_options()),
       R"({"fps": 30, "show_cursor": true, "source_areas": [{"name": "a", "x": 0, "y": 0, "width": 1, "height": 1, "recordingIndex": -1}]})",
       "invalid value: integer `-1`, expected usize"},
      {"source area short array", outcome(recording_options()),
       R"({"fps": 30, "show_cursor": true, "source_areas": [["a", 0, 0, 1]]})",
       "invalid length 4, expected struct SourceAreaMetadata with 9 elements"},
      {"camera position float", outcome(recording_options()),
       R"({"fps": 30, "show_cursor": true, "camera_position": {"x": 1.5, "y": 2}})",
       "invalid type: floating point `1.5`, expected i32"},
      {"extra area too long", outcome(recording_options()),
       R"({"fps": 30, "show_cursor": true, "extra_areas": [[0, 0, 1, 1, 9]]})",
       "invalid length 5, expected fewer elements in array"},
      {"options array", outcome(recording_options()), R"([null, null, 30, true, null])", "ok"},
      {"options array without area", outcome(recording_options()), R"([null, null, 30, true])",
       "invalid length 4, expected struct RecordingOptions with 19 elements"},
      {"options array of one", outcome(recording_options()), R"([null])",
       "invalid length 2, expected struct RecordingOptions with 19 elements"},
      {"options array empty", outcome(recording_options()), R"([])",
       "invalid length 0, expected struct RecordingOptions with 19 elements"},
      {"options array of twenty", outcome(recording_options()),
       R"([null, null, 30, true, null, "None", false, null, [], 200, null, [], [], false, null, false, false, false, false, 1])",
       "invalid length 20, expected fewer elements in array"},
      {"options neither", outcome(recording_options()), R"(30)",
       "invalid type: integer `30`, expected struct RecordingOptions"},
      {"optional area null", options_area(), "null", "ok"},
      {"audio source number", audio_source(), "1", "invalid type: integer `1`, expected string or map"},
      {"audio source two keys", audio_source(), R"({"Both": null, "None": null})",
       "invalid value: map, expected map with a single key"},
      {"audio source empty map", audio_source(), R"({})", "invalid value: map, expected map with a single key"},
      {"audio source map value", audio_source(), R"({"Both": 1})", "invalid type: integer `1`, expected unit"},
      {"audio source map unknown", audio_source(), R"({"Stereo": null})",
       "unknown variant `Stereo`, expected one of `None`, `SystemAudio`, `Microphone`, `Both`"},

      // Agent argument records: unknown keys, array forms, found parts.
      {"press only x", outcome(agent_ax_press()), R"({"x": 1})", "missing field `pid`"},
      {"press unknown before bad pid", outcome(agent_ax_press()), R"({"alpha": 1, "pid": "7"})",
       "unknown field `alpha`, expected one of `pid`, `x`, `y`"},
      {"press pid string", outcome(agent_ax_press()), R"({"pid": "a\"b\\c"})",
       R"(invalid type: string "a\"b\\c", expected i32)"},
      {"press capital Pid", outcome(agent_ax_press()), R"({"Pid": 1, "x": 1, "y": 2})",
       "unknown field `Pid`, expected one of `pid`, `x`, `y`"},
      {"press pid float", outcome(agent_ax_press()), R"({"pid": 42.0, "x": 1, "y": 2})",
       "invalid type: floating point `42.0`, expected i32"},
      {"press pid too big", outcome(agent_ax_press()), R"({"pid": 3000000000, "x": 1, "y": 2})",
       "invalid value: integer `3000000000`, expected i32"},
      {"press pid beyond 64 bits", outcome(agent_ax_press()), R"({"pid": 1e21, "x": 1, "y": 2})",
       "invalid type: floating point `1e21`, expected i32"},
      {"press x string", outcome(agent_ax_press()), R"({"pid": 1, "x": "1", "y": 2})",
       "invalid type: string \"1\", expected f64"},
      {"press array", outcome(agent_ax_press()), R"([42, 10, 20])", "ok"},
      {"press array short", outcome(agent_ax_press()), R"([42, 10])",
       "invalid length 2, expected struct AgentAxPressArgs with 3 elements"},
      {"press array long", outcome(agent_ax_press()), R"([42, 10, 20, 1])",
       "invalid length 4, expected fewer elements in array"},
      {"press bad element before length", outcome(agent_ax_press()), R"([true, 10, 20, 1])",
       "invalid type: boolean `true`, expected i32"},
      {"click empty object", outcome(agent_post_click()), R"({})", "missing field `pid`"},
      {"click null", outcome(agent_post_click()), "null", "invalid type: null, expected struct AgentPostClickArgs"},
      {"click string", outcome(agent_post_click()), R"("x")",
       "invalid type: string \"x\", expected struct AgentPostClickArgs"},
      {"click right null", outcome(agent_post_click()), R"({"pid": 1, "x": 1, "y": 1, "right": null})",
       "invalid type: null, expected a boolean"},
      {"click array", outcome(agent_post_click()), R"([42, 10, 20])", "ok"},
      {"key code too big", outcome(agent_key()), R"({"keyCode": 65536})",
       "invalid value: integer `65536`, expected u16"},
      {"key code negative", outcome(agent_key()), R"({"keyCode": -1})", "invalid value: integer `-1`, expected u16"},
      {"key array of one", outcome(agent_key()), R"([12])", "ok"},
      {"key array empty", outcome(agent_key()), R"([])",
       "invalid length 0, expected struct AgentKeyArgs with 4 elements"},
      {"preparing array", outcome(agent_preparing()), R"(["Mail", null])", "ok"},
      {"preparing array short", outcome(agent_preparing()), R"(["Mail"])",
       "invalid length 1, expected struct AgentPreparingArgs with 3 elements"},
      {"preparing unknown", outcome(agent_preparing()), R"({"subject": "a", "zz": 1})",
       "unknown field `zz`, expected one of `subject`, `phase`, `done`"},
      {"activity array", outcome(agent_activity()), R"([null, null])", "ok"},
      {"activity array short", outcome(agent_activity()), R"([null])",
       "invalid length 1, expected struct AgentActivityArgs with 3 elements"},
      {"activity beats null", outcome(agent_activity()), R"({"beats": null})", "invalid type: null, expected a sequence"},
      {"activity beat fails inside", outcome(agent_activity()), R"({"beats": [{"atMs": 1}]})",
       "missing field `label`"},
      {"activity unknown ignored", outcome(agent_activity()), R"({"other": 1})", "ok"},
      {"place window Pid ignored", outcome(agent_place_window()), R"({"Pid": 1, "x": 1, "y": 2})", "ok"},
      {"place window display index", outcome(agent_place_window()), R"({"displayIndex": -2})",
       "invalid value: integer `-2`, expected usize"},
      {"place window array short", outcome(agent_place_window()), R"([null, null, null, null, null, null])",
       "invalid length 6, expected struct AgentPlaceWindowArgs with 7 elements"},
      {"approval array empty", outcome(pointer_approval()), R"([])",
       "invalid length 0, expected struct PointerApprovalRequestArgs with 1 element"},
      {"approval unknown", outcome(pointer_approval()), R"({"msg": "x"})", "unknown field `msg`, expected `message`"},
      {"approval message null", outcome(pointer_approval()), R"({"message": null})",
       "invalid type: null, expected a string"},
      {"approval message map", outcome(pointer_approval()), R"({"message": {}})", "invalid type: map, expected a string"},
      {"approval message list", outcome(pointer_approval()), R"({"message": []})",
       "invalid type: sequence, expected a string"},
      {"restore scene empty array", outcome(agent_restore_scene()), R"([])", "ok"},
      {"restore scene long array", outcome(agent_restore_scene()), R"([true, false])",
       "invalid length 2, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    auto value = parse(c.input);
    // ASSERT stops the whole test at a row whose JSON doesn't parse, since the line below
    // dereferences the value. The message after << is evaluated only on failure, when there is an
    // error to fetch.
    ASSERT_TRUE(value) << c.what << ": " << value.error();
    // EXPECT lets the remaining rows run after a mismatch, and c.what tells which row it was.
    EXPECT_EQ(c.check(*value), c.expected) << c.what;
  }
}

// Reads the same records for their contents. The literals are valid JSON, so the result of parse
// is dereferenced without a check.
TEST(RecordReader, FillsDefaultsAndKeepsValues) {
  auto options = recording_options().read(*parse(R"({"fps": 30, "show_cursor": false})"));
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->target_id);
  EXPECT_FALSE(options->area);
  // Shows that the member initialiser survives: the reader starts from a fresh record and leaves
  // fields with absent keys alone.
  EXPECT_EQ(options->audio_source, AudioSource::SystemAudio);
  EXPECT_EQ(options->camera_size, 200);
  EXPECT_TRUE(options->camera_device_ids.empty() && options->extra_areas.empty() && options->source_areas.empty());
  EXPECT_FALSE(options->record_self);

  // The same variable is assigned a new result, so nothing carries over from the read above. This
  // input mixes forms: the outer record is an object, area an array and audio_source a map with
  // one key.
  options = recording_options().read(*parse(
      R"({"fps": 60, "show_cursor": true, "target_id": 4294967295, "audio_source": {"Both": null},
          "area": [0, 0, 1920, 1080], "camera_device_ids": ["a", "b"],
          "source_areas": [{"name": "main", "x": 1, "y": 2, "width": 3, "height": 4, "absX": null, "fullDisplay": true}]})"));
  ASSERT_TRUE(options) << options.error();
  // 4294967295 is 2^32 - 1, the largest number a u32 takes.
  EXPECT_EQ(options->target_id, 4294967295u);
  EXPECT_EQ(options->audio_source, AudioSource::Both);
  ASSERT_TRUE(options->area);
  // The integer 1920 in the JSON arrives as a double.
  EXPECT_EQ(options->area->width, 1920.0);
  EXPECT_EQ(options->camera_device_ids, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(options->source_areas.size(), 1u);
  // recordingIndex was left out, so its initial 0 stays; absX was given as null and reads as none
  // in the next line.
  EXPECT_EQ(options->source_areas[0].recording_index, 0u);
  EXPECT_FALSE(options->source_areas[0].abs_x);
  EXPECT_EQ(options->source_areas[0].full_display, true);

  // Five elements reach exactly to area, the last position that must be held; the other fourteen
  // fields keep their defaults.
  auto from_array = recording_options().read(*parse(R"([null, null, 30, true, null])"));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->fps, 30u);
  EXPECT_TRUE(from_array->show_cursor);

  // Positions 3 and 4 are absent, so click_count stays 1 and right stays false.
  auto click = agent_post_click().read(*parse(R"([42, 10, 20])"));
  ASSERT_TRUE(click);
  EXPECT_EQ(click->pid, 42);
  EXPECT_EQ(click->click_count, 1);
  EXPECT_FALSE(click->right);

  // Doubles take both an integer and a negative fraction; 300 and -0.5 have exact binary forms, so
  // plain equality is enough.
  auto press = agent_ax_press().read(*parse(R"({"pid": 42, "x": 300, "y": -0.5})"));
  ASSERT_TRUE(press);
  EXPECT_EQ(press->x, 300.0);
  EXPECT_EQ(press->y, -0.5);

  // 65535 is the top of the 16-bit range. The empty keyChar must arrive as a present, empty
  // string, which the check below keeps apart from none.
  auto key = agent_key().read(*parse(R"({"keyCode": 65535, "keyChar": ""})"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key_code, 65535);
  EXPECT_EQ(key->key_char, std::optional<std::string>(""));
  EXPECT_EQ(key->hold_ms, 90u);
  // null gives none, unlike the empty string above.
  EXPECT_FALSE(agent_key().read(*parse(R"({"keyCode": 1, "keyChar": null})"))->key_char);

  // "windowid" differs from the field's key by case only, so it counts as unknown and is ignored,
  // leaving window_id none. The leading space of the label shows that text is taken untrimmed.
  auto place = agent_place_window().read(*parse(R"({"windowid": 5, "windowLabel": " main"})"));
  ASSERT_TRUE(place);
  EXPECT_FALSE(place->window_id);
  EXPECT_EQ(place->window_label, " main");

  // 18446744073709551615 is 2^64 - 1 and would not fit a signed 64-bit integer, so it shows that
  // the unsigned path keeps the exact value.
  auto activity = agent_activity().read(*parse(R"({"beats": [{"atMs": 5, "label": "go"}], "startEpochMs": 18446744073709551615})"));
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->start_epoch_ms, 18446744073709551615u);
  ASSERT_EQ(activity->beats.size(), 1u);
  EXPECT_EQ(activity->beats[0].label, "go");
}

// Tests the text helpers directly, since the refusal texts above are built from them.
TEST(RecordReader, FoundPartsAndKeyLists) {
  EXPECT_EQ(describe_found(*parse("-1")), "integer `-1`");
  EXPECT_EQ(describe_found(*parse("18446744073709551615")), "integer `18446744073709551615`");
  EXPECT_EQ(describe_found(*parse("3.0")), "floating point `3.0`");
  // Integers have no negative zero, so "-0" has to arrive as a float for its sign to survive.
  EXPECT_EQ(describe_found(*parse("-0")), "floating point `-0.0`");
  EXPECT_EQ(describe_found(*parse("1e21")), "floating point `1e21`");
  EXPECT_EQ(describe_found(*parse("false")), "boolean `false`");
  // In the raw JSON literal \t is an escape that parses to a real tab, and the description must
  // write it as the two characters \t again.
  EXPECT_EQ(describe_found(*parse(R"("tab\there")")), R"(string "tab\there")");
  const std::string_view two[] = {"windowId", "output"};
  // Two names are joined with "or"; the forms for one name and for three or more appear in the
  // table above.
  EXPECT_EQ(one_of(two), "`windowId` or `output`");
}

}  // namespace
}  // namespace fw::json
