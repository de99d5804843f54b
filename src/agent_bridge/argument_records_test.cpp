// The argument texts of the native commands as the router answers them: every reading edge, through
// the real readers, with the router's prefixes.
#include "agent_bridge/argument_records.h"

#include <gtest/gtest.h>

#include "agent_bridge/fake_bridge_host.h"
#include "agent_bridge/native_router.h"

namespace fw::agent_bridge {
namespace {

// Sends one command with its arguments through the real router and returns whatever comes back as
// a single string, so the table below can compare successes and refusals alike. Each call builds
// its own host, so nothing one row does to the host can reach the next row, and rows can be added
// or reordered freely.
std::string route_text(const std::string& command, const std::string& args_text) {
  testing::FakeBridgeHost host;
  auto args = json::parse(args_text);
  // Reports the argument text itself when it is not valid JSON, so a typing mistake in a row is
  // told apart from a refusal by a record reader.
  EXPECT_TRUE(args) << args_text;
  // Stays in place if the callback does not run. No row expects this text, so a command that gives
  // no answer fails its comparison instead of passing unnoticed.
  std::string text = "<no answer>";
  // The callback writes to the local string by reference, so this helper suits commands that
  // answer before the router returns. A command that answered later would write to a string that
  // no longer exists.
  route_native_agent_command(host, command, *args, [&](NativeAnswer answer) {
    // A success becomes its JSON text and a failure its plain error text. Rows that expect success
    // therefore have to match the written form exactly, including key order and the lack of
    // spaces, as in {"acknowledged":true,"clickCount":1}.
    text = answer.outcome ? json::write(*answer.outcome) : answer.outcome.error();
  });
  return text;
}

std::string accepted(const std::string& command) { return "agent command " + command + " is not available yet"; }

// The command gives this refusal after its record has been read, so a row that expects it shows
// the arguments were accepted. The host in route_text has no take running, which makes this the
// normal end for well-formed pointer events and paths.
constexpr const char* kNoTake = "No recording is active; call recording_start first";
// Contains the job id, so rows that expect it must send "j" as jobId. Getting as far as the lookup
// shows that the record was read.
constexpr const char* kNoJob = "pointer choreography job j was not found";
// Rows reach this by sending a startEpochMs of 1, which lies far more than 2000 ms back. The
// refusal comes from the command's time check, after the whole record, nested gestures included,
// has been read.
constexpr const char* kLongPast = "pointer choreography startEpochMs may be at most 2000ms in the past";
// Rows with an empty points list end here: the reader accepts an empty sequence, and the command
// applies the 2 to 64 limit. They get this text and not kNoTake although no take is running, so
// the command checks the number of points before it looks for a take.
constexpr const char* kTooFewPoints = "pointer path must contain 2..=64 points";

// One request and the answer it must get. The loop after the table chooses the comparison from the
// expected text: empty means the fixed text of accepted(), an ending of "expected " means a prefix
// match, and anything else must match in full.
struct Case {
  const char* command;
  const char* args;
  std::string expected;  // empty: the arguments read
};

// Rows that expect a JSON answer, or a refusal by the command itself, show that the record was
// read; the others pin the reader's message behind the router's prefix. Number rows follow the
// target field: 42.0 is refused for an integer pid, while the integer 300 is accepted for the
// floating x. A whole number outside the range, such as 65536 for a u16, is an invalid value and
// not an invalid type. A null is accepted for an optional field but refused for one that merely
// has a default, such as right or leadInMs.
TEST(ArgumentRecords, RouterAnswersEveryReadingEdgeWithItsExactText) {
  // For a short array, the reported length is the first position that can't be filled, not the
  // number of elements sent. With [10, 20], a pointer event fills position 2, the coordinate
  // space, from its default and stops at position 3, the event type, so the message says 3. A
  // gesture of four elements takes defaults for positions 4 to 11 and stops at 12, its first
  // optional reason. In these records an optional may be left out as a key but has to be given in
  // an array, if only as null. Reordering the fields of a record changes these numbers.
  const Case cases[] = {
      // Records of input, window and status commands.
      {"agent-post-click", "{}", "invalid click arguments: missing field `pid`"},
      {"agent-post-click", "null", "invalid click arguments: invalid type: null, expected struct AgentPostClickArgs"},
      {"agent-post-click", "\"x\"", "invalid click arguments: invalid type: string \"x\", expected struct AgentPostClickArgs"},
      {"agent-post-click", "[42, 10, 20]", R"({"acknowledged":true,"clickCount":1})"},
      {"agent-post-click", "{\"pid\": 1, \"x\": 1, \"y\": 2, \"right\": null}",
       "invalid click arguments: invalid type: null, expected a boolean"},
      {"agent-ax-press", "{\"x\": 1}", "invalid press arguments: missing field `pid`"},
      {"agent-ax-press", "{\"alpha\": 1, \"pid\": \"p\"}",
       "invalid press arguments: unknown field `alpha`, expected one of `pid`, `x`, `y`"},
      {"agent-ax-press", "{\"pid\": \"p\"}", "invalid press arguments: invalid type: string \"p\", expected i32"},
      {"agent-ax-press", "{\"Pid\": 1, \"x\": 1, \"y\": 2}",
       "invalid press arguments: unknown field `Pid`, expected one of `pid`, `x`, `y`"},
      {"agent-ax-press", "{\"pid\": 42.0, \"x\": 1, \"y\": 2}",
       "invalid press arguments: invalid type: floating point `42.0`, expected i32"},
      {"agent-ax-press", "{\"pid\": 3000000000, \"x\": 1, \"y\": 2}",
       "invalid press arguments: invalid value: integer `3000000000`, expected i32"},
      {"agent-ax-press", "{\"pid\": 1, \"x\": 300, \"y\": 2.5}", R"({"acknowledged":true})"},
      {"agent-ax-press", "[42, 10, 20]", R"({"acknowledged":true})"},
      // The request's value model: "-0" and integers beyond 64 bits are floats; the last duplicate wins.
      {"agent-ax-press", "{\"pid\": -0, \"x\": 1, \"y\": 2}", "invalid press arguments: invalid type: floating point `-0.0`, expected i32"},
      {"agent-ax-press", "{\"pid\": 18446744073709551616, \"x\": 1, \"y\": 2}",
       "invalid press arguments: invalid type: floating point `1.8446744073709552e19`, expected i32"},
      {"agent-ax-press", "{\"pid\": \"a\", \"x\": 1, \"y\": 2, \"pid\": 7}", R"({"acknowledged":true})"},
      {"agent-window-image", "{\"windowId\": 18446744073709551615, \"output\": \"/a\"}",
       "invalid window image arguments: invalid value: integer `18446744073709551615`, expected u32"},
      {"agent-ax-press", "[42, 10]", "invalid press arguments: invalid length 2, expected struct AgentAxPressArgs with 3 elements"},
      {"agent-ax-press", "[42, 10, 20, 1]", "invalid press arguments: invalid length 4, expected fewer elements in array"},
      {"agent-click-probe", "[1]", "invalid probe arguments: invalid length 1, expected struct AgentClickProbeArgs with 3 elements"},
      {"agent-ui-view", "[[], true, false, null, true, 1]",
       "invalid view arguments: invalid length 6, expected fewer elements in array"},
      {"agent-ui-view", "{\"controls\": null}", "invalid view arguments: invalid type: null, expected a boolean"},
      {"agent-ui-view", "{\"windows\": null}", "invalid view arguments: invalid type: null, expected a sequence"},
      {"agent-ui-view", "{\"windows\": [\"a\", 1]}", "invalid view arguments: invalid type: integer `1`, expected a string"},
      {"agent-ui-view", "{\"controlsWithin\": {\"x\": 1}}", "invalid view arguments: missing field `y`"},
      {"agent-ui-view", "5", "invalid view arguments: invalid type: integer `5`, expected struct AgentUiViewArgs"},
      {"agent-key", "null", "invalid key arguments: invalid type: null, expected struct AgentKeyArgs"},
      {"agent-key", "{\"keyCode\": 65536}", "invalid key arguments: invalid value: integer `65536`, expected u16"},
      {"agent-key", "{\"keyCode\": -1}", "invalid key arguments: invalid value: integer `-1`, expected u16"},
      {"agent-key", "{\"keyCode\": 1, \"keyChar\": \"\"}", R"({"acknowledged":true,"keyCode":1})"},
      {"agent-key", "{\"keyCode\": 1, \"keyChar\": null}", R"({"acknowledged":true,"keyCode":1})"},
      {"agent-key", "[]", "invalid key arguments: invalid length 0, expected struct AgentKeyArgs with 4 elements"},
      {"agent-post-key", "{\"pid\": 1}", "invalid key arguments: missing field `chord`"},
      {"agent-post-text", "{\"pid\": 1, \"text\": 5}", "invalid text arguments: invalid type: integer `5`, expected a string"},
      {"agent-post-drag", "{\"pid\": 1, \"from\": {\"x\": 1}, \"to\": [1, 2]}", "invalid drag arguments: missing field `y`"},
      {"agent-post-drag", "{\"pid\": 1, \"from\": {\"x\": 1, \"y\": 2, \"z\": 3}, \"to\": [1, 2]}",
       "invalid drag arguments: unknown field `z`, expected `x` or `y`"},
      {"agent-post-drag", "{\"pid\": 1, \"from\": [1], \"to\": [1, 2]}",
       "invalid drag arguments: invalid length 1, expected struct DragPoint with 2 elements"},
      {"agent-post-drag", "{\"pid\": 1, \"from\": true, \"to\": [1, 2]}",
       "invalid drag arguments: invalid type: boolean `true`, expected struct DragPoint"},
      {"agent-shadow-pointer", "{\"startEpochMs\": 1, \"origin\": [1, 2, 3], \"gestures\": []}",
       "invalid shadow pointer arguments: invalid length 3, expected fewer elements in array"},
      {"agent-shadow-pointer", "{\"startEpochMs\": 1, \"origin\": {\"y\": 2}, \"gestures\": []}",
       "invalid shadow pointer arguments: missing field `x`"},
      {"agent-shadow-pointer", "{\"startEpochMs\": 1, \"origin\": 5, \"gestures\": []}",
       "invalid shadow pointer arguments: invalid type: integer `5`, expected struct AgentPointerPoint"},
      {"agent-shadow-pointer", "{\"startEpochMs\": 1, \"origin\": [1, 2], \"gestures\": null}",
       "invalid shadow pointer arguments: invalid type: null, expected a sequence"},
      {"agent-shadow-pointer",
       "{\"startEpochMs\": 1, \"origin\": [1, 2], \"gestures\": [{\"id\": \"g\", \"atMs\": 0, \"points\": [[1, 2]], "
       "\"durationMs\": 5, \"speed\": 1}]}",
       R"({"acknowledged":true,"gestures":1})"},
      {"agent-shadow-pointer",
       "{\"startEpochMs\": 1, \"origin\": [1, 2], \"gestures\": [{\"id\": \"g\", \"atMs\": 0, \"points\": [], "
       "\"durationMs\": 5, \"leadInMs\": null}]}",
       "invalid shadow pointer arguments: invalid type: null, expected u64"},
      {"agent-shadow-pointer",
       "{\"startEpochMs\": 1, \"origin\": [1, 2], \"gestures\": [{\"id\": \"g\", \"atMs\": 0, \"points\": [], "
       "\"durationMs\": 5, \"easing\": \"easeInOut\"}]}",
       R"({"acknowledged":true,"gestures":1})"},
      {"agent-shadow-pointer", "{\"startEpochMs\": 1, \"origin\": [1, 2], \"gestures\": [[\"g\", 0, [], 5]]}",
       // Defaulted positions take their defaults; the optional reasons have none in an array.
       "invalid shadow pointer arguments: invalid length 12, expected struct AgentPointerChoreographyGestureArgs with 15 elements"},
      // Read without a target: the command's own refusal.
      {"agent-place-window", "{}", "place needs windowId (from view) or windowLabel"},
      {"agent-place-window", "{\"Pid\": 1, \"windowid\": \"x\"}", "place needs windowId (from view) or windowLabel"},
      {"capture-widget-place", "{\"displayIndex\": -1}",
       "invalid capture widget placement: invalid value: integer `-1`, expected usize"},
      {"capture-widget-place", "{\"window\": 5}",
       "invalid capture widget placement: invalid type: integer `5`, expected a string"},
      {"agent-place-window", "{\"windowId\": -1}", "invalid place arguments: invalid value: integer `-1`, expected u32"},
      {"agent-place-window", "{\"displayIndex\": \"a\"}", "invalid place arguments: invalid type: string \"a\", expected usize"},
      {"agent-place-window", "[null, null, null, null, null, null]",
       "invalid place arguments: invalid length 6, expected struct AgentPlaceWindowArgs with 7 elements"},
      {"agent-window-image", "{\"output\": \" /a.png\"}", "invalid window image arguments: missing field `windowId`"},
      {"agent-window-image", "{\"windowId\": 1, \"output\": \"/a\", \"x\": 1}",
       "invalid window image arguments: unknown field `x`, expected `windowId` or `output`"},
      {"agent-preparing", "{}", R"({"acknowledged":true,"preparing":true})"},
      {"agent-preparing", "[\"Mail\", null]", R"({"acknowledged":true,"preparing":true})"},
      {"agent-preparing", "{\"done\": true, \"subject\": 4}", "invalid preparing arguments: invalid type: integer `4`, expected a string"},
      {"agent-preparing", "{\"done\": true}", R"({"acknowledged":true,"preparing":false})"},
      {"agent-preparing", "[\"Mail\"]", "invalid preparing arguments: invalid length 1, expected struct AgentPreparingArgs with 3 elements"},
      {"agent-activity", "[null, null]", R"({"acknowledged":true,"beats":0})"},
      {"agent-activity", "[null]", "invalid activity arguments: invalid length 1, expected struct AgentActivityArgs with 3 elements"},
      {"agent-activity", "{\"beats\": null}", "invalid activity arguments: invalid type: null, expected a sequence"},
      {"agent-activity", "{\"beats\": [{\"label\": \"a\"}]}", "invalid activity arguments: missing field `atMs`"},
      {"agent-activity", "{\"beats\": [[1]], \"other\": 1}",
       "invalid activity arguments: invalid length 1, expected struct AgentActivityBeat with 2 elements"},
      {"agent-activity", "{\"beats\": [{\"atMs\": 1, \"label\": \"a\", \"x\": 0}, [2, \"b\"]]}",
       R"({"acknowledged":true,"beats":2})"},
      {"agent-pointer-approval-request", "[]",
       "invalid approval arguments: invalid length 0, expected struct PointerApprovalRequestArgs with 1 element"},
      {"agent-pointer-approval-request", "{\"message\": \"m\", \"x\": 1}",
       "invalid approval arguments: unknown field `x`, expected `message`"},
      // Records of recording, pointer and external-action commands.
      {"recording-pointer-choreography-status", "{\"jobId\": \"j\"}", kNoJob},
      {"recording-pointer-choreography-status", "{\"jobId\": \"j\", \"extra\": 1}", kNoJob},
      {"recording-pointer-choreography-status", "[\"j\", 2]",
       "invalid recording_pointer_choreography_status arguments: invalid length 2, expected fewer elements in array"},
      {"recording-pointer-choreography-cancel", "{}", "invalid recording_pointer_choreography_cancel arguments: missing field `jobId`"},
      // The pointer commands run once their records read; no take runs here.
      {"recording-pointer-event", "{\"x\": 10, \"y\": 20, \"eventType\": \"click\", \"comment\": 1}", kNoTake},
      {"recording-pointer-event", "{\"x\": 100.5, \"y\": -1, \"eventType\": {\"mouseUp\": null}}", kNoTake},
      {"recording-pointer-event", "{\"x\": 1, \"y\": 2, \"eventType\": \"Click\"}",
       "invalid recording_pointer_event arguments: unknown variant `Click`, expected one of `position`, `mouseDown`, "
       "`mouseUp`, `click`"},
      {"recording-pointer-event", "{\"x\": 10, \"y\": 20, \"coordinateSpace\": \"screen\"}",
       "invalid recording_pointer_event arguments: missing field `eventType`"},
      {"recording-pointer-event", "[10, 20, \"screen\", \"click\"]", kNoTake},
      {"recording-pointer-event", "[10, 20]",
       "invalid recording_pointer_event arguments: invalid length 3, expected struct AgentRecordingPointerEventArgs with 4 elements"},
      {"recording-pointer-event", "[10, 20, \"click\"]",
       "invalid recording_pointer_event arguments: unknown variant `click`, expected one of `capture`, `screen`, `normalized`"},
      {"recording-pointer-event", "{}", "invalid recording_pointer_event arguments: missing field `x`"},
      {"recording-pointer-path", "{\"points\": [[1, 2], {\"x\": 3, \"y\": 4}], \"comment\": \"c\"}", kNoTake},
      {"recording-pointer-path", "{\"points\": [[1, 2], [3, 4]], \"leadInMs\": null}",
       "invalid recording_pointer_path arguments: invalid type: null, expected u64"},
      {"recording-pointer-path", "{\"points\": [[1, 2], [3, 4]], \"leadInMs\": 100.5}",
       "invalid recording_pointer_path arguments: invalid type: floating point `100.5`, expected u64"},
      {"recording-pointer-path", "{\"points\": [[1, 2], [3, 4]], \"leadInMs\": -1}",
       "invalid recording_pointer_path arguments: invalid value: integer `-1`, expected u64"},
      {"recording-pointer-path", "{\"points\": [], \"easing\": null}",
       "invalid recording_pointer_path arguments: invalid type: null, expected " /* enum expectation follows */},
      {"recording-pointer-path", "{\"points\": [], \"durationMs\": null}", kTooFewPoints},
      {"recording-pointer-path", "[[]]",
       "invalid recording_pointer_path arguments: invalid length 2, expected struct AgentRecordingPointerPathArgs with 10 elements"},
      {"recording-pointer-path", "[[], \"capture\"]",
       "invalid recording_pointer_path arguments: invalid length 2, expected struct AgentRecordingPointerPathArgs with 10 elements"},
      {"recording-pointer-path", "[[], \"capture\", null]", kTooFewPoints},
      {"recording-pointer-path", "{}", "invalid recording_pointer_path arguments: missing field `points`"},
      {"recording-pointer-choreography-start", "{}", "invalid recording_pointer_choreography_start arguments: missing field `startEpochMs`"},
      {"recording-pointer-choreography-start", "{\"startEpochMs\": 1, \"gestures\": [], \"comment\": 1}", kLongPast},
      {"recording-pointer-choreography-start",
       "{\"startEpochMs\": 1, \"gestures\": [[\"g\", 0, [[1, 2]], 200, \"linear\", \"direct\", 0, 100, 110, 300, false, "
       "false, null, null, null]]}",
       kLongPast},
      {"recording-pointer-choreography-start",
       "{\"startEpochMs\": 1, \"gestures\": [[\"g\", 0, [[1, 2]], 200, \"linear\", \"direct\", 0, 100, 110, 300, false, "
       "false, null, null, null, 1]]}",
       "invalid recording_pointer_choreography_start arguments: invalid length 16, expected fewer elements in array"},
      {"recording-pointer-choreography-start",
       "{\"startEpochMs\": 1, \"gestures\": [[\"g\", 0, [[1, 2]], 200, \"linear\", \"direct\", 0, 100, 110, 300, false, "
       "false, null, null]]}",
       "invalid recording_pointer_choreography_start arguments: invalid length 14, expected struct "
       "AgentPointerChoreographyGestureArgs with 15 elements"},
      {"recording-pointer-choreography-start",
       "{\"startEpochMs\": 1, \"gestures\": [{\"id\": \"g\", \"atMs\": 0, \"points\": [], \"durationMs\": 200, "
       "\"clickAtEnd\": null}]}",
       "invalid recording_pointer_choreography_start arguments: invalid type: null, expected a boolean"},
      {"recording-pointer-choreography-start", "{\"startEpochMs\": 1, \"gestures\": {}}",
       "invalid recording_pointer_choreography_start arguments: invalid type: map, expected a sequence"},
      {"recording-start-telemetry", "{}", "invalid recording_start_telemetry arguments: missing field `width`"},
      {"recording-start-telemetry", "{\"width\": 1, \"height\": 1, \"fps\": 29.97}",
       "invalid recording_start_telemetry arguments: invalid type: floating point `29.97`, expected u32"},
      {"recording-start-telemetry", "{\"width\": -1, \"height\": 1, \"fps\": 30}",
       "invalid recording_start_telemetry arguments: invalid value: integer `-1`, expected u32"},
      {"recording-start-telemetry", "{\"width\": 1, \"height\": 1, \"fps\": 30, \"extra\": 1}",
       "invalid recording_start_telemetry arguments: unknown field `extra`, expected one of `width`, `height`, `fps`"},
      {"external-action-choreography-preflight", "{}", "invalid external action preflight arguments: missing field `track`"},
      {"external-action-choreography-start", "{\"startEpochMs\": 1}",
       "invalid external action start arguments: missing field `expectedTrackHash`"},
      // The track is read as its key comes, before absent fields are looked for.
      {"external-action-choreography-start", "{\"startEpochMs\": 1, \"track\": {}}",
       "invalid external action start arguments: missing field `schemaVersion`"},
      {"external-action-choreography-status", "{}", "invalid external action status arguments: missing field `jobId`"},
      {"external-action-choreography-cancel", "[\"j\"]", "external action job j was not found"},
  };
  // Uses EXPECT checks throughout, so one wrong row does not hide the rows after it. Each failure
  // prints the command and its arguments, since the rows have no names.
  for (const Case& c : cases) {
    const std::string got = route_text(c.command, c.args);
    if (c.expected.empty()) {
      EXPECT_EQ(got, accepted(c.command)) << c.command << " " << c.args;
    } else if (c.expected.ends_with("expected ")) {
      // Compares only the beginning, for the row that sends null as an easing; what follows
      // "expected " is left open there. The ending is a reliable marker because a complete message
      // goes on to name a type or a field after that word. The full answer is printed on failure
      // because the expected text is only part of it.
      EXPECT_TRUE(got.starts_with(c.expected)) << c.command << " " << c.args << " -> " << got;
    } else {
      // The whole string has to match, so rewording a message, a field list or a router prefix
      // means changing the rows that hold it.
      EXPECT_EQ(got, c.expected) << c.command << " " << c.args;
    }
  }
}

// The result is dereferenced at once, so the caller must pass valid JSON. The returned value lives
// only until the end of the calling statement, which is long enough here because the records keep
// their own strings and vectors.
json::Value parse(const char* text) { return *json::parse(text); }

// Calls the readers directly, because a router answer shows few of the fields that were read.
// ASSERT guards each result before it is dereferenced, and EXPECT is used for the single fields so
// that several wrong defaults show up in one run.
TEST(ArgumentRecords, DefaultsAndAbsenceReadAsTheRecordsSay) {
  // Gives three of the five positions. The click count and the right button come last and have
  // defaults, so the array may stop before them.
  auto click = AgentPostClickArgs::read_json(parse("[42, 10, 20]"));
  ASSERT_TRUE(click);
  EXPECT_EQ(click->pid, 42);
  EXPECT_EQ(click->click_count, 1);
  EXPECT_FALSE(click->right);

  auto key = AgentKeyArgs::read_json(parse("{\"keyCode\": 7, \"keyChar\": \"\"}"));
  ASSERT_TRUE(key);
  // An empty string is a value that was given, so the optional must be set and hold "". Treating
  // it as absent would make it the same as null.
  ASSERT_TRUE(key->key_char);
  EXPECT_EQ(*key->key_char, "");
  EXPECT_EQ(key->hold_ms, 90u);
  EXPECT_EQ(key->modifiers, 0u);

  // A single point is enough for the reader, although the path command wants at least two. Limits
  // like that belong to the command, so this record reads without error.
  auto path = AgentRecordingPointerPathArgs::read_json(parse("{\"points\": [[1, 2]]}"));
  ASSERT_TRUE(path);
  // The duration has no default and stays empty, which lets the command tell a missing duration
  // from a given 0.
  EXPECT_FALSE(path->duration_ms);
  EXPECT_EQ(path->easing, PointerEasing::Natural);
  EXPECT_EQ(path->path_shape, PointerPathShape::Natural);
  EXPECT_EQ(path->coordinate_space, PointerCoordinateSpace::Capture);
  // The lead-in and the final pause have different defaults in a path and in a gesture: 450 and 0
  // here, 0 and 300 in the gesture checked further down. The two records can't share one set of
  // defaults.
  EXPECT_EQ(path->lead_in_ms, 450u);
  EXPECT_EQ(path->settle_before_click_ms, 100u);
  EXPECT_EQ(path->click_hold_ms, 110u);
  EXPECT_EQ(path->pause_after_ms, 0u);
  EXPECT_FALSE(path->click_at_end);

  // An enum value may come as a plain string or as an object with the variant's name as its one
  // key and null as its value. Both forms appear here in one array, and {"mouseUp": null} has to
  // give the same result as "mouseUp".
  auto event = AgentRecordingPointerEventArgs::read_json(parse("[10, 20, \"screen\", {\"mouseUp\": null}]"));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->coordinate_space, PointerCoordinateSpace::Screen);
  EXPECT_EQ(event->event_type, PointerEventType::MouseUp);

  // Sends just the four fields without a default, plus a foreign key that this record ignores.
  // Every value checked below therefore comes from the defaults.
  auto gesture = AgentPointerChoreographyGestureArgs::read_json(
      parse("{\"id\": \"g\", \"atMs\": 5, \"points\": [[1, 2], [3, 4]], \"durationMs\": 200, \"comment\": \"x\"}"));
  // The streamed error text is evaluated only when the assertion fails, so error() is not called
  // on a result that holds a record.
  ASSERT_TRUE(gesture) << gesture.error();
  EXPECT_EQ(gesture->easing, PointerEasing::Natural);
  EXPECT_EQ(gesture->path_shape, PointerPathShape::Natural);
  EXPECT_EQ(gesture->lead_in_ms, 0u);
  EXPECT_EQ(gesture->settle_before_click_ms, 100u);
  EXPECT_EQ(gesture->click_hold_ms, 110u);
  EXPECT_EQ(gesture->pause_after_ms, 300u);
  EXPECT_FALSE(gesture->click_at_end);
  EXPECT_FALSE(gesture->drag_from_start);
  // Leaving the key out is fine in the object form. In the array form the same reason needs an
  // explicit null.
  EXPECT_FALSE(gesture->revisit_reason);

  // Keys are matched with their exact case. "windowid" is not "windowId", so it counts as a
  // foreign key, is ignored, and leaves the id empty without an error. A caller who misspells a
  // key of this record gets no message from the reader.
  auto place = AgentPlaceWindowArgs::read_json(parse("{\"windowid\": 5, \"x\": 300}"));
  ASSERT_TRUE(place);
  EXPECT_FALSE(place->window_id);
  ASSERT_TRUE(place->x);
  // The JSON integer 300 is read into a floating field. It is exactly representable, so comparing
  // for equality is sound.
  EXPECT_EQ(*place->x, 300.0);

  // The leading space must survive, since the reader hands the path on as written. Any trimming or
  // path check has to happen after reading.
  auto image = AgentWindowImageArgs::read_json(parse("{\"windowId\": 3, \"output\": \" /a.png\"}"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->output, " /a.png");

  // An empty array is a complete record here because its one field has a default. The same input
  // is refused for agent-key, whose first position is required.
  auto restore = AgentRestoreSceneArgs::read_json(parse("[]"));
  ASSERT_TRUE(restore);
  EXPECT_FALSE(restore->cancel_capture_selection);

  // The outer record is an object and the beat inside it an array: each level may use either form
  // on its own. The subject and the start time are absent as keys, which an object allows.
  auto activity = AgentActivityArgs::read_json(parse("{\"beats\": [[5, \"b\"]]}"));
  ASSERT_TRUE(activity);
  // Must stop the test on a wrong size, because the next lines index the first beat.
  ASSERT_EQ(activity->beats.size(), 1u);
  EXPECT_EQ(activity->beats[0].at_ms, 5u);
  EXPECT_EQ(activity->beats[0].label, "b");

  // The view: defaults, keys ignored, a null rectangle absent, the array form by position.
  const struct {
    // The request text, which also names the row when a check fails. The fields after it follow
    // the order of AgentUiViewArgs, so a row's expectations can be read against its array form
    // position by position.
    const char* args;
    std::vector<std::string> windows;
    bool controls, include_offscreen;
    // Empty stands for both an absent rectangle and a null one. Unlike the optional fields of the
    // other records, this one may also be missing from an array: [["x"], false] stops after two
    // positions, and the rectangle stays empty while the last flag becomes true.
    std::optional<CaptureArea> within;
    bool exact;
  } views[] = {
      {"{}", {}, true, false, std::nullopt, true},
      {"{\"controlsWithin\": null, \"other\": 1, \"windows\": [\" a \"]}", {" a "}, true, false, std::nullopt, true},
      {"{\"controls\": false, \"controlsWithin\": [1, 2, 3, 4], \"includeOffscreen\": true}", {}, false, true,
       CaptureArea{1, 2, 3, 4}, true},
      {"[[\"x\"], false]", {"x"}, false, false, std::nullopt, true},
      {"[[], true, true, {\"x\": 0, \"y\": 0, \"width\": 5, \"height\": 6}, false]", {}, true, true,
       CaptureArea{0, 0, 5, 6}, false},
  };
  for (const auto& v : views) {
    auto view = AgentUiViewArgs::read_json(parse(v.args));
    // Ends the whole test at the first view that is refused, because the lines below dereference
    // it. The row's text and the reader's error are printed together.
    ASSERT_TRUE(view) << v.args << ": " << view.error();
    // Names are compared with their spaces, so " a " must come back untrimmed.
    EXPECT_EQ(view->windows, v.windows) << v.args;
    EXPECT_EQ(view->controls, v.controls) << v.args;
    EXPECT_EQ(view->include_offscreen, v.include_offscreen) << v.args;
    // Compares two optionals: they are equal when both are empty, or when both hold equal
    // rectangles. The rows give a rectangle once as an array and once as an object, and both must
    // give x, y, width and height in that order.
    EXPECT_EQ(view->controls_within, v.within) << v.args;
    EXPECT_EQ(view->exact_backing_scale, v.exact) << v.args;
  }
}

}  // namespace
}  // namespace fw::agent_bridge
