// The canonical track JSON and the track hash: golden bytes written out by hand, stability over
// the form of the agent's text, and a changed hash for every change of content or window facts.
#include "external_action_driver/track_hash.h"

#include <functional>

#include <gtest/gtest.h>

#include "external_action_driver/external_action_track_reader.h"
#include "external_action_driver/live_window_test_support.h"
#include "external_action_driver/track_compiler.h"

namespace fw::external_action {
namespace {

using json::Value;
using testing::live_window;

// EXPECT_TRUE records a failure without leaving the test, so a default value is returned to let
// the caller go on; the failing text is printed with the message.
Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Value());
}

// Goes through the real reader, so the track that comes back has its defaults filled in and its
// array forms resolved before anything is written as JSON.
ExternalActionTrack read_track(std::string_view text) {
  auto track = deserialize_external_action_track(parse(text));
  EXPECT_TRUE(track) << track.error();
  return track.value_or(ExternalActionTrack{});
}

// Keys out of order, array forms, defaults left out.
constexpr const char* kGoldenInput = R"({
  "targets": [ {"windowId": 101, "id": "ed", "expectedAppName": "TextEdit"},
               ["web", null, -7, null, "docs"] ],
  "id": "golden", "durationMs": 5000, "schemaVersion": "framewell.external-actions/v1",
  "actions": [
    {"point": {"y": 1, "x": 0.25}, "type": "focus", "targetId": "ed", "atMs": 0, "id": "f"},
    ["click", "c", 10, "ed", "g", [0.5, -0], "accessibility", null, 1, 90, null, null, null],
    {"type": "click", "id": "o", "atMs": 20, "targetId": "ed", "pointerGestureId": "g",
     "point": [0.5, 0.5], "method": {"pidEvent": {}}, "selectInteractionId": "sel",
     "selectPhase": "option", "optionLabel": "Large"},
    {"type": "drag", "id": "d", "atMs": 100, "targetId": "ed", "pointerGestureId": "g2",
     "fromPoint": [0, 0], "toPoint": {"x": 1, "y": 0.5}, "durationMs": 140},
    {"type": "typeText", "id": "t", "atMs": 300, "targetId": "web",
     "text": "a\"b\\c\n\u00e9\u007f\/\u0001\u001F\t\b\f\r"},
    {"type": "key", "id": "k", "atMs": 400, "targetId": "web", "keyCode": 36, "modifiers": ["command", "shift"]},
    ["key", "k2", 500, "web", 0],
    {"type": "scroll", "id": "s", "atMs": 600, "targetId": "web", "point": [0.5, 0.5], "deltaY": -120}
  ]})";

// Written by hand from the canonical form: declaration order, defaults and nulls written, floats
// with ".0", only '"', '\\' and controls escaped (lowercase hex), DEL, '/' and non-ASCII raw.
const std::string kGoldenTrackJson =
    R"({"schemaVersion":"framewell.external-actions/v1","id":"golden","durationMs":5000,"failurePolicy":"stop","pointerControl":"background","allowPointerTakeover":false,)"
    R"("targets":[{"id":"ed","windowId":101,"expectedOwnerPid":null,"expectedAppName":"TextEdit","expectedTitleContains":null},)"
    R"({"id":"web","windowId":null,"expectedOwnerPid":-7,"expectedAppName":null,"expectedTitleContains":"docs"}],)"
    R"("actions":[{"type":"focus","id":"f","atMs":0,"targetId":"ed","point":{"x":0.25,"y":1.0}},)"
    R"({"type":"click","id":"c","atMs":10,"targetId":"ed","pointerGestureId":"g","point":{"x":0.5,"y":-0.0},"method":"accessibility","accessibilityAction":null,"clickCount":1,"holdMs":90,"selectInteractionId":null,"selectPhase":null,"optionLabel":null},)"
    R"({"type":"click","id":"o","atMs":20,"targetId":"ed","pointerGestureId":"g","point":{"x":0.5,"y":0.5},"method":"pidEvent","accessibilityAction":null,"clickCount":1,"holdMs":90,"selectInteractionId":"sel","selectPhase":"option","optionLabel":"Large"},)"
    R"({"type":"drag","id":"d","atMs":100,"targetId":"ed","pointerGestureId":"g2","fromPoint":{"x":0.0,"y":0.0},"toPoint":{"x":1.0,"y":0.5},"durationMs":140},)"
    R"({"type":"typeText","id":"t","atMs":300,"targetId":"web","text":"a\"b\\c\n)" "\xc3\xa9\x7f" R"(/\u0001\u001f\t\b\f\r","intervalMs":35},)"
    R"({"type":"key","id":"k","atMs":400,"targetId":"web","keyCode":36,"modifiers":["command","shift"],"holdMs":55},)"
    R"({"type":"key","id":"k2","atMs":500,"targetId":"web","keyCode":0,"modifiers":[],"holdMs":55},)"
    R"({"type":"scroll","id":"s","atMs":600,"targetId":"web","point":{"x":0.5,"y":0.5},"deltaX":0,"deltaY":-120,"durationMs":360,"steps":18}]})";

// Given directly instead of being matched against live windows, so the -7 the track expects as
// owner of "web" need not agree with 502 here. The values exercise the writer: a title with
// quotes, a newline and non-ASCII characters, a negative origin, whole numbers that must gain
// ".0", and sizes large and small enough for exponent form (1e16, 1.5e-7).
const std::vector<ResolvedExternalTarget> kGoldenResolved = {
    {"ed", 101, 501, "TextEdit", "Notes \"1\"\n\u2014 \u00fc", CaptureArea{-1440, 0, 1440, 900}},
    {"web", 103, 502, "Safari", "apple docs", CaptureArea{12.25, 0.00125, 1e16, 1.5e-7}},
};

// sha256 of {"track":<kGoldenTrackJson>,"resolvedTargets":[{"id":"ed","windowId":101,
// "ownerPid":501,"appName":"TextEdit","title":"Notes \"1\"\n— ü","bounds":{"x":-1440.0,"y":0.0,
// "width":1440.0,"height":900.0}},{"id":"web","windowId":103,"ownerPid":502,"appName":"Safari",
// "title":"apple docs","bounds":{"x":12.25,"y":0.00125,"width":1e16,"height":1.5e-7}}]}
constexpr const char* kGoldenHash =
    "sha256-7fecddc645e034ca89231f9efb682b0de014fd83d2e9e35ec35a631135afa05d";

// Compares the JSON before the hash, so a change in the written form shows up as readable text and
// not only as a different digest. If the JSON matches and the hash does not, the cause lies in the
// resolved targets, the joining or the digest. The length 71 is the 7 characters of "sha256-" plus
// 64 hex digits.
TEST(TrackHash, GoldenCanonicalBytesAndHash) {
  const auto track = read_track(kGoldenInput);
  EXPECT_EQ(external_action_track_json(track), kGoldenTrackJson);
  const auto hash = external_action_track_hash(track, kGoldenResolved);
  EXPECT_EQ(hash, kGoldenHash);
  EXPECT_EQ(hash.size(), 71u);
}

// Target "ed" of kTrack names window 101 by id, while "web" has only the app name Safari to find
// window 102. The change cases rely on this difference.
const std::vector<capture::CaptureTarget> kWindows = {
    live_window(101, 501, "TextEdit", "Notes", CaptureArea{100, 200, 800, 600}),
    live_window(102, 502, "Safari", "Apple docs", CaptureArea{0, 0, 1200, 800}),
};

// Two actions share atMs 0, so they can trade places in the array without changing when anything
// happens. Optional fields are left out, which lets other texts write the defaults explicitly and
// still mean the same track.
constexpr const char* kTrack = R"({"schemaVersion":"framewell.external-actions/v1","id":"take","durationMs":2000,
  "targets":[{"id":"ed","windowId":101},{"id":"web","expectedAppName":"Safari"}],
  "actions":[{"type":"click","id":"c1","atMs":0,"targetId":"ed","pointerGestureId":"g","point":{"x":0.5,"y":0.5}},
             {"type":"focus","id":"f1","atMs":0,"targetId":"web","point":{"x":0.1,"y":0.1}},
             {"type":"key","id":"k1","atMs":500,"targetId":"web","keyCode":36}]})";

// Runs the whole path from parsed JSON through reader and compiler to the hash stored in the
// compiled track, so the window list takes part through target resolution. The callback returns a
// constant, so it cannot make two runs differ. A failed compile yields an empty string; that would
// satisfy an EXPECT_NE against a real hash, but the EXPECT_TRUE before it has already failed the
// test.
std::string compiled_hash(const Value& track, const std::vector<capture::CaptureTarget>& windows = kWindows) {
  auto read = deserialize_external_action_track(track);
  EXPECT_TRUE(read) << read.error();
  auto compiled = compile_external_action_track(std::move(*read), windows, [] { return 1; });
  EXPECT_TRUE(compiled) << compiled.error();
  return compiled ? compiled->track_hash : std::string();
}

TEST(TrackHash, SameValuesGiveTheSameHash) {
  const auto reference = compiled_hash(parse(kTrack));
  // Checks that the reference is a real hash: an empty string from a failed compile would
  // otherwise equal another empty one, and the comparisons below would prove nothing.
  EXPECT_EQ(reference.rfind("sha256-", 0), 0u);
  EXPECT_EQ(compiled_hash(parse(kTrack)), reference) << "preflight and start of the same track";

  // The first text changes only the form: key order, blanks, and arrays in place of objects, such
  // as [0.1,0.1] for a point or a key action that stops after its key code. The second writes out
  // what kTrack leaves out, for example holdMs 90 for the click and 55 for the key, explicit
  // nulls, and {"stop":null} for the failure policy.
  const char* same[] = {
      // Blanks and key order.
      R"({ "actions" : [ {"point":{"y":0.5,"x":0.5},"pointerGestureId":"g","targetId":"ed","atMs":0,"id":"c1","type":"click"},
          {"type":"focus","id":"f1","atMs":0,"targetId":"web","point":[0.1,0.1]},
          ["key","k1",500,"web",36] ],
        "targets" : [ ["ed",101,null,null,null], {"expectedAppName":"Safari","id":"web"} ],
        "durationMs" : 2000, "id" : "take", "schemaVersion" : "framewell.external-actions/v1" })",
      // Defaults written out.
      R"({"schemaVersion":"framewell.external-actions/v1","id":"take","durationMs":2000,"failurePolicy":{"stop":null},
        "pointerControl":"background","allowPointerTakeover":false,
        "targets":[{"id":"ed","windowId":101,"expectedOwnerPid":null},{"id":"web","windowId":null,"expectedAppName":"Safari"}],
        "actions":[{"type":"click","id":"c1","atMs":0,"targetId":"ed","pointerGestureId":"g","point":{"x":0.5,"y":0.5},
                    "method":"accessibility","clickCount":1,"holdMs":90,"accessibilityAction":null,"selectPhase":null},
                   {"type":"focus","id":"f1","atMs":0,"targetId":"web","point":{"x":0.1,"y":0.1}},
                   {"type":"key","id":"k1","atMs":500,"targetId":"web","keyCode":36,"modifiers":[],"holdMs":55}]})",
  };
  for (const char* text : same) EXPECT_EQ(compiled_hash(parse(text)), reference) << text;
}

// Each row alters one thing, either in the track or in the windows, and the altered input must
// still compile, since compiled_hash expects success.
TEST(TrackHash, EveryMeaningfulChangeChangesTheHash) {
  const auto reference = compiled_hash(parse(kTrack));
  struct Case {
    const char* what;
    std::function<void(Value&)> track;
    std::function<void(std::vector<capture::CaptureTarget>&)> windows;
  };
  // The loop calls both functions of every row, and calling an empty std::function throws, so the
  // untouched side gets a function that does nothing.
  auto no_track = [](Value&) {};
  auto no_windows = [](std::vector<capture::CaptureTarget>&) {};
  // Rows are chosen so that targets still resolve. The added owner 501 is the one window 101
  // already has, so only the track JSON changes. The replaced window is the Safari one, found by
  // app name, so its new id 202 is accepted; "ed" asks for id 101 and could not follow such a
  // change. The nudge from 0.5 to 0.5000001 would be lost if numbers were written with six digits.
  const Case cases[] = {
      {"actions swapped, schedule unchanged",
       [](Value& t) { std::swap(t["actions"][0], t["actions"][1]); }, no_windows},
      {"targets swapped", [](Value& t) { std::swap(t["targets"][0], t["targets"][1]); }, no_windows},
      {"track id", [](Value& t) { t["id"] = "take2"; }, no_windows},
      {"duration", [](Value& t) { t["durationMs"] = 2001; }, no_windows},
      {"failure policy", [](Value& t) { t["failurePolicy"] = "continue"; }, no_windows},
      {"pointer consent", [](Value& t) { t["allowPointerTakeover"] = true; }, no_windows},
      {"point nudged", [](Value& t) { t["actions"][0]["point"]["x"] = 0.5000001; }, no_windows},
      {"hold", [](Value& t) { t["actions"][0]["holdMs"] = 91; }, no_windows},
      {"expectation added", [](Value& t) { t["targets"][0]["expectedOwnerPid"] = 501; }, no_windows},
      {"window moved by one point", no_track, [](auto& w) { w[0].bounds->x += 1; }},
      {"window resized", no_track, [](auto& w) { w[1].bounds->height -= 1; }},
      {"window retitled", no_track, [](auto& w) { w[0].title = "Notes*"; }},
      {"window replaced under the same name", no_track, [](auto& w) { w[1].id = 202; }},
      {"owner restarted", no_track, [](auto& w) { w[0].owner_pid = 777; }},
  };
  for (const auto& c : cases) {
    // Track and windows are taken afresh for each row, so an edit cannot carry over and hide a
    // later row that has no effect.
    Value track = parse(kTrack);
    c.track(track);
    auto windows = kWindows;
    c.windows(windows);
    EXPECT_NE(compiled_hash(track, windows), reference) << c.what;
  }
}

}  // namespace
}  // namespace fw::external_action
