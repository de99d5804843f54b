// Compiling tracks against a table of live windows: every rule in its order with the exact text
// agents see, the binding of targets to windows, and the schedule with its screen points.
#include "external_action_driver/track_compiler.h"

#include <cmath>
#include <functional>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_action_driver/action_rules.h"
#include "external_action_driver/external_action_track_reader.h"
#include "external_action_driver/live_window_test_support.h"
#include "external_action_driver/track_hash.h"

namespace fw::external_action {
namespace {

using json::Value;
using testing::live_window;

// A text that does not parse records a failure and yields a default Value, so the test goes on to
// report instead of reading an empty result.
Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Value());
}

// The rows are chosen as a set, and messages that count matches depend on them: a further Safari
// window would turn "matched 2 live windows" into 3. Windows 104, 105, 107 and 109 each miss one
// condition of the name search: owner, width, bounds and being a window. Window 106 sits exactly
// on the 50 point limit. The list is static, so spans over it stay valid for the whole run.
const std::vector<capture::CaptureTarget>& windows() {
  static const std::vector<capture::CaptureTarget> list = {
      live_window(101, 501, "TextEdit", "Notes \u2014 draft.txt", CaptureArea{100, 200, 800, 600}),
      live_window(102, 502, "Safari", "Apple", CaptureArea{0, 0, 1200, 800}),
      live_window(103, 502, "Safari", "apple docs", CaptureArea{-1440, 0, 1440, 900}),
      live_window(104, 0, "", "Desktop", CaptureArea{0, 0, 1920, 1080}),
      live_window(105, 600, "Tiny", "tiny", CaptureArea{0, 0, 49.9, 300}),
      live_window(106, 601, "Edge", "edge", CaptureArea{10, 20, 50, 50}),
      live_window(107, 602, "NoBounds", "nb", std::nullopt),
      live_window(108, 603, "Finder", "\u00dcbersicht \u00c4PFEL", CaptureArea{0, 0, 400, 400}),
      live_window(109, 604, "Panel", "panel", CaptureArea{0, 0, 300, 300}, false),
  };
  return list;
}

// The smallest track that compiles, parsed afresh on each call so that one case cannot leak its
// changes into the next. Its single focus takes no time, which lets cases move it right up to the
// end of the 10000 ms.
Value base_track() {
  return parse(R"({"schemaVersion":"framewell.external-actions/v1","id":"demo-take","durationMs":10000,
    "targets":[{"id":"editor","windowId":101}],
    "actions":[{"type":"focus","id":"a1","atMs":0,"targetId":"editor","point":{"x":0.5,"y":0.5}}]})");
}

// An action of `type` with id "x1" at 100 ms on "editor", plus `members`.
Value action(std::string_view type, std::string_view members) {
  // Doubled braces are literal ones to fmt. The separator is passed as its own argument, so empty
  // members leave no trailing comma in the JSON.
  return parse(fmt::format(R"({{"type":"{}","id":"x1","atMs":100,"targetId":"editor"{}{}}})", type,
                           members.empty() ? "" : ",", members));
}

// Without a method member this click is delivered through Accessibility and takes no time. Cases
// that need another point or gesture id build the whole action through action() instead.
Value click(std::string_view members = "") {
  std::string all = R"("pointerGestureId":"g1","point":{"x":0.5,"y":0.5})";
  if (!members.empty()) all += "," + std::string(members);
  return action("click", all);
}

// Reads and compiles in one step. A track the reader refuses counts as a test failure even when
// its message is returned, so a rule case cannot pass on a reader error by accident.
std::expected<CompiledExternalActionTrack, std::string> compile(const Value& value, bool trusted = true,
                                                               std::span<const capture::CaptureTarget> list = windows()) {
  auto track = deserialize_external_action_track(value);
  // The streamed error() is evaluated only when the expectation fails, which matters because a
  // successful result holds no error to read.
  EXPECT_TRUE(track) << track.error();
  if (!track) return std::unexpected(track.error());
  return compile_external_action_track(std::move(*track), list, [trusted] { return trusted ? 1 : 0; });
}

using Mutate = std::function<void(Value&)>;

// Key and value are captured by value because the change is applied later, inside run(), when the
// arguments of this call are gone.
Mutate set(std::string key, Value value) {
  return [key = std::move(key), value = std::move(value)](Value& t) { t[key] = value; };
}
// The text is parsed when the case is built, not when it runs, so the string view need not outlive
// this call.
Mutate target(std::string_view json_target) {
  return [t = parse(json_target)](Value& track) { track["targets"] = Value::array({t}); };
}
Mutate targets(std::string_view json_targets) {
  return [t = parse(json_targets)](Value& track) { track["targets"] = t; };
}
// Replaces the whole list, so the base focus is gone and the given action is the first one to be
// checked.
Mutate only(Value a) {
  return [a = std::move(a)](Value& track) { track["actions"] = Value::array({a}); };
}
// Starts from an empty array, so an empty list gives "actions":[] and reaches the count rule
// rather than leaving the base action in place.
Mutate actions(std::vector<Value> list) {
  return [list = std::move(list)](Value& track) {
    track["actions"] = Value::array();
    for (const auto& a : list) track["actions"].push_back(a);
  };
}
// Works on its own copy, so one shared focus or click can be stamped with many ids and times.
Value at(Value a, std::string id, std::uint64_t at_ms) {
  a["id"] = std::move(id);
  a["atMs"] = at_ms;
  return a;
}
// The changes run in the order given, so where both write the same member the second one wins.
Mutate both(Mutate first, Mutate second) {
  return [first, second](Value& t) {
    first(t);
    second(t);
  };
}

// One row of a table test: a change to the base track and the exact outcome. The text in what
// appears only when the row fails.
struct Case {
  const char* what;
  Mutate mutate;
  std::string error;  // empty: compiles
};

// Each row starts from a new base track and compiles against the shared window table with trust
// granted.
void run(std::span<const Case> cases) {
  for (const auto& c : cases) {
    Value track = base_track();
    c.mutate(track);
    const auto compiled = compile(track);
    if (c.error.empty()) {
      EXPECT_TRUE(compiled) << c.what << ": " << compiled.error();
    } else {
      // A fatal assertion, since reading error() from a compiled track is not allowed. It leaves
      // run(), so the remaining rows of that table are skipped after such a failure.
      ASSERT_FALSE(compiled) << c.what;
      EXPECT_EQ(compiled.error(), c.error) << c.what;
    }
  }
}

// Written out in full instead of taken from the compiler, so that a change of wording there shows
// up as a failing test.
const std::string kExclusive =
    "pointerControl 'exclusive' moves the real cursor for the whole take. Tell the user it will take "
    "the pointer for roughly the track duration and that they should leave the mouse alone, then "
    "resend with allowPointerTakeover=true. Framewell never infers this.";
// Also serves as a marker: a track that stops with this text has passed every track rule before
// the trust query.
const std::string kAccessibility =
    "Accessibility permission is required for external action choreography; Framewell will not "
    "request it or open System Settings during an unattended take";

// Covers the rules that look at the track alone. Limits are tested on both sides, such as 128 and
// 129 bytes for an id or 1200000 and 1200001 for the duration.
TEST(TrackCompiler, TrackRules) {
  const std::string schema = "schemaVersion must be framewell.external-actions/v1";
  const std::string bad_id = "external action track id must be a stable identifier";
  // Where a row breaks two rules, the expected text shows which comes first: exclusive control
  // without consent, combined with a duration of 0, must report the consent. The id rows show that
  // a hyphen is accepted inside an id but not at either end. Duration 1 compiles because the base
  // focus starts at 0 and ends there.
  const Case cases[] = {
      {"the base track", [](Value&) {}, ""},
      {"schema letter case", set("schemaVersion", "Framewell.external-actions/v1"), schema},
      {"schema trailing blank", set("schemaVersion", "framewell.external-actions/v1 "), schema},
      {"schema empty", set("schemaVersion", ""), schema},
      {"one-letter id", set("id", "a"), ""},
      {"128-byte id", set("id", std::string(128, 'k')), ""},
      {"129-byte id", set("id", std::string(129, 'k')), bad_id},
      {"empty id", set("id", ""), bad_id},
      {"leading hyphen", set("id", "-take"), bad_id},
      {"trailing hyphen", set("id", "take-"), bad_id},
      {"blank", set("id", "a b"), bad_id},
      {"slash", set("id", "a/b"), bad_id},
      {"non-ASCII letter", set("id", "caf\u00e9"), bad_id},
      {"punctuation inside", set("id", "a-b.c:d_e"), ""},
      {"exclusive without consent, before the duration",
       both(set("pointerControl", "exclusive"), set("durationMs", 0)), kExclusive},
      {"exclusive with consent", both(set("pointerControl", "exclusive"), set("allowPointerTakeover", true)), ""},
      {"background with consent", set("allowPointerTakeover", true), ""},
      {"duration 0", set("durationMs", 0), "durationMs must be 1..1200000"},
      {"duration 1200001", set("durationMs", 1200001), "durationMs must be 1..1200000"},
      {"duration u64 max", set("durationMs", std::numeric_limits<std::uint64_t>::max()),
       "durationMs must be 1..1200000"},
      {"duration 1", set("durationMs", 1), ""},
      {"duration 1200000", set("durationMs", 1200000), ""},
      {"no targets", targets("[]"), "targets must contain 1..64 items"},
      {"65 targets",
       [](Value& t) {
         // The base track already has one target, so 64 more make 65. The new ones name no window
         // and could not be bound, but the count rule stops the track before binding starts.
         for (int i = 0; i < 64; ++i) t["targets"].push_back({{"id", fmt::format("t{}", i)}});
       },
       "targets must contain 1..64 items"},
      {"no actions", actions({}), "actions must contain 1..1000 items"},
      {"1001 actions",
       [](Value& t) {
         // The copies all carry the id a1, yet the count is reported and not the duplicate,
         // because actions are examined one by one only after the track rules.
         for (int i = 0; i < 1000; ++i) t["actions"].push_back(t["actions"][0]);
       },
       "actions must contain 1..1000 items"},
      {"1000 actions sharing atMs 0",
       [](Value& t) {
         // Copied by value, since the next line replaces the array that holds it.
         const Value focus = t["actions"][0];
         t["actions"] = Value::array();
         // Each copy gets its own id, as a repeated one would be refused. A thousand actions at
         // one instant do not overlap because a focus has a span of 0.
         for (int i = 0; i < 1000; ++i) t["actions"].push_back(at(focus, fmt::format("f{}", i), 0));
       },
       ""},
  };
  run(cases);
}

// Binds the largest allowed number of targets against a list of its own, since the shared table
// has too few windows.
TEST(TrackCompiler, SixtyFourTargetsBind) {
  std::vector<capture::CaptureTarget> list;
  Value track = base_track();
  track["targets"] = Value::array();
  for (std::uint32_t i = 0; i < 64; ++i) {
    // The windows share owner, app name and bounds and differ in number and title, so the test
    // also shows that one process may own many targeted windows.
    list.push_back(live_window(1000 + i, 700, "App", fmt::format("w{}", i), CaptureArea{0, 0, 100, 100}));
    track["targets"].push_back({{"id", fmt::format("t{}", i)}, {"windowId", 1000 + i}});
  }
  // The base action points at "editor", which is no longer among the targets. Naming the last
  // target makes the lookup reach the end of the list: 1000 + 63 is window 1063.
  track["actions"][0]["targetId"] = "t63";
  const auto compiled = compile(track, true, list);
  ASSERT_TRUE(compiled) << compiled.error();
  EXPECT_EQ(compiled->resolved_targets.size(), 64u);
  EXPECT_EQ(compiled->actions[0].target.window_id, 1063u);
}

// Pins the limit to the byte: 2 * 1024 * 1024 = 2097152 bytes pass and one more fails.
TEST(TrackCompiler, SizeLimitIsTwoMebibytesOfCompactJson) {
  Value track = base_track();
  // typeText is used because its text can be padded to a given length. Two million characters
  // break the text rule too, but that rule is reached only after the trust query.
  track["actions"] = Value::array({action("typeText", R"("text":"")")});
  // Measures the compact JSON with an empty text and fills the rest with the letter a, which takes
  // one byte and needs no escape. The size asked for must therefore be at least that of the empty
  // track.
  auto with_size = [&](std::size_t bytes) {
    Value t = track;
    const auto empty = external_action_track_json(*deserialize_external_action_track(t)).size();
    t["actions"][0]["text"] = std::string(bytes - empty, 'a');
    return t;
  };
  // Untrusted, so a track that passes the size rule stops at the next one.
  const auto exact = compile(with_size(2'097'152), false);
  ASSERT_FALSE(exact);
  EXPECT_EQ(exact.error(), kAccessibility);
  const auto over = compile(with_size(2'097'153), false);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "external action track exceeds the 2 MiB safety limit");
}

// Window 999 is not in the table, so the track would also fail at binding. The expected text
// proves that trust is asked first.
TEST(TrackCompiler, AccessibilityTrustComesBeforeTargets) {
  Value track = base_track();
  track["targets"][0]["windowId"] = 999;
  const auto compiled = compile(track, false);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error(), kAccessibility);
  auto parsed = deserialize_external_action_track(base_track());
  // Calls the compiler directly because the helper can answer only 0 or 1. Any answer other than 1
  // must be refused, even one that is nonzero. Passing *parsed copies the track, which the
  // compiler takes by value.
  const auto answer_two = compile_external_action_track(*parsed, windows(), [] { return 2; });
  ASSERT_FALSE(answer_two);
  EXPECT_EQ(answer_two.error(), kAccessibility);
}

// Follows the order of bind_target: id, expectation texts, search, repeated window, window state
// and last the expected owner, app name and title.
TEST(TrackCompiler, TargetRules) {
  // The limit counts 240 characters, so a text of 241 is refused with the same message as an empty
  // one or one with a control character.
  const std::string app_text = "expectedAppName must contain 1..240 printable characters";
  const std::string title_text = "expectedTitleContains must contain 1..240 printable characters";
  const Case cases[] = {
      {"unstable target id", target(R"({"id":"my editor","windowId":101})"),
       "target id 'my editor' is not stable"},
      {"repeated target id", targets(R"([{"id":"editor","windowId":101},{"id":"editor","windowId":102}])"),
       "duplicate target id: editor"},
      {"empty app name", target(R"({"id":"editor","windowId":101,"expectedAppName":""})"), app_text},
      {"app name with a line feed", target(R"({"id":"editor","windowId":101,"expectedAppName":"Text\nEdit"})"),
       app_text},
      {"app name with a C1 control",
       target(R"({"id":"editor","windowId":101,"expectedAppName":"Text\u0085Edit"})"), app_text},
      {"241 characters", set("targets", Value::array({{{"id", "editor"}, {"expectedAppName", std::string(241, 'a')}}})),
       app_text},
      {"empty title expectation", target(R"({"id":"editor","windowId":101,"expectedTitleContains":""})"),
       title_text},
      {"window number gone", target(R"({"id":"editor","windowId":999})"),
       "target editor windowId 999 is no longer visible; enumerate sources and recompile"},
      {"owner pid alone", target(R"({"id":"editor","expectedOwnerPid":501})"),
       "target editor needs a windowId, or an expectedAppName/expectedTitleContains to find one by"},
      {"no match", target(R"({"id":"editor","expectedAppName":"Nope"})"),
       "target editor matched no live window (appName Some(\"Nope\"), title containing None); open it first"},
      {"no match quotes", target(R"({"id":"editor","expectedTitleContains":"say \"hi\" \\o/"})"),
       "target editor matched no live window (appName None, title containing Some(\"say \\\"hi\\\" \\\\o/\")); open it first"},
      {"two matches", target(R"({"id":"editor","expectedAppName":"Safari"})"),
       "target editor matched 2 live windows (appName Some(\"Safari\"), title containing None); add "
       "expectedTitleContains to say which"},
      {"titles differing in case both match", target(R"({"id":"editor","expectedTitleContains":"apple"})"),
       "target editor matched 2 live windows (appName None, title containing Some(\"apple\")); add "
       "expectedTitleContains to say which"},
      {"found by name", both(target(R"({"id":"editor","expectedAppName":"Safari","expectedTitleContains":"docs"})"),
                             [](Value& t) { t["actions"][0]["targetId"] = "editor"; }),
       ""},
      {"a narrow window is never a candidate", target(R"({"id":"editor","expectedAppName":"Tiny"})"),
       "target editor matched no live window (appName Some(\"Tiny\"), title containing None); open it first"},
      {"a window without owner is never a candidate", target(R"({"id":"editor","expectedTitleContains":"Desktop"})"),
       "target editor matched no live window (appName None, title containing Some(\"Desktop\")); open it first"},
      {"a non-window is never a candidate", target(R"({"id":"editor","expectedAppName":"Panel"})"),
       "target editor matched no live window (appName Some(\"Panel\"), title containing None); open it first"},
      {"a window without bounds is never a candidate", target(R"({"id":"editor","expectedAppName":"NoBounds"})"),
       "target editor matched no live window (appName Some(\"NoBounds\"), title containing None); open it first"},
      {"50 by 50 is actionable by name", target(R"({"id":"editor","expectedAppName":"Edge"})"), ""},
      {"50 by 50 is actionable by number", target(R"({"id":"editor","windowId":106})"), ""},
      {"same window twice", targets(R"([{"id":"editor","windowId":101},{"id":"other","expectedAppName":"TextEdit"}])"),
       "windowId 101 is targeted more than once"},
      {"no bounds", target(R"({"id":"editor","windowId":107})"),
       "target editor window does not expose live screen bounds"},
      {"owner pid 0", target(R"({"id":"editor","windowId":104})"), "target editor window is not safely actionable"},
      {"narrower than 50", target(R"({"id":"editor","windowId":105})"),
       "target editor window is not safely actionable"},
      {"owner changed", target(R"({"id":"editor","windowId":101,"expectedOwnerPid":502})"),
       "target editor owner PID changed"},
      {"owner matches", target(R"({"id":"editor","windowId":101,"expectedOwnerPid":501})"), ""},
      {"app name case by number", target(R"({"id":"editor","windowId":101,"expectedAppName":"textedit"})"),
       "target editor app name changed"},
      {"app name case by search", target(R"({"id":"editor","expectedAppName":"TEXTEDIT"})"),
       "target editor app name changed"},
      {"title case by search", target(R"({"id":"editor","expectedTitleContains":"NOTES"})"),
       "target editor window title changed"},
      {"non-ASCII title case by search", target(R"({"id":"editor","expectedTitleContains":"\u00fcbersicht \u00e4pfel"})"),
       "target editor window title changed"},
      {"title changed by number", target(R"({"id":"editor","windowId":101,"expectedTitleContains":"Draft"})"),
       "target editor window title changed"},
      {"title contained", target(R"({"id":"editor","windowId":101,"expectedTitleContains":"\u2014 draft"})"), ""},
  };
  run(cases);
}

// Covers the rules for a single action, then those across actions. Most rows use the id x1 at 100
// ms from action(), and at() moves an action when its time matters.
TEST(TrackCompiler, ActionRules) {
  // Has to be a copy, because base_track() returns a temporary that is gone after this statement.
  const Value focus = base_track()["actions"][0];
  // The end rule adds the span to the start: a key at 10000 with 55 ms ends at 10055, and a
  // pidEvent click at 9911 with 90 ms ends at 10001. Ten typed characters have nine gaps and take
  // 315 ms, so a start at 9685 just fits. Actions without a span may start at 10000 itself. Rows
  // that break several rules fix the order of checks, such as 4001 characters at 8 ms, which would
  // also run past the end but must report the length.
  const Case cases[] = {
      {"unstable action id", only(at(focus, "a 1", 0)), "action id 'a 1' is not a stable identifier"},
      {"unstable target id", only([&] { auto a = focus; a["targetId"] = "x y"; return a; }()),
       "action a1 targetId is not a stable identifier"},
      {"starts after the end", only(at(focus, "a1", 10001)), "action a1 starts after the track ends"},
      {"focus at the end", only(at(focus, "a1", 10000)), ""},
      {"accessibility click at the end", only(at(click(), "c1", 10000)), ""},
      {"key at the end", only(at(action("key", R"("keyCode":36)"), "k1", 10000)),
       "action k1 finishes at 10055ms after the 10000ms track ends"},
      {"pidEvent click over the end", only(at(click(R"("method":"pidEvent")"), "c1", 9911)),
       "action c1 finishes at 10001ms after the 10000ms track ends"},
      {"typeText of 10 characters ends at the end",
       only(at(action("typeText", R"("text":"0123456789")"), "t1", 10000 - 315)), ""},
      {"typeText one millisecond over",
       only(at(action("typeText", R"("text":"0123456789")"), "t1", 10000 - 314)),
       "action t1 finishes at 10001ms after the 10000ms track ends"},
      {"point (1, 1)", only(action("focus", R"("point":[1,1])")), ""},
      {"point -0", only(action("focus", R"("point":[-0,-0.0])")), ""},
      {"focus point beyond 1", only(action("focus", R"("point":[1.0000001,0])")),
       "focus point must be normalized inside 0..1"},
      {"scroll point below 0", only(action("scroll", R"("point":[0.5,-0.001],"deltaY":10)")),
       "scroll point must be normalized inside 0..1"},
      {"click point", only(action("click", R"("pointerGestureId":"g","point":[2,0])")),
       "click point must be normalized inside 0..1"},
      // click rules in order
      {"advertised action on an accessibility click", only(click(R"("accessibilityAction":"AXShowMenu")")), ""},
      {"advertised action with a line feed", only(click(R"("accessibilityAction":"Show\nMenu")")), ""},
      {"advertised action with a tab", only(click(R"("accessibilityAction":"Show\tMenu")")),
       "accessibilityAction must be an advertised name of 1..240 characters"},
      {"empty advertised action", only(click(R"("accessibilityAction":"")")),
       "accessibilityAction must be an advertised name of 1..240 characters"},
      {"advertised action on a pidEvent click", only(click(R"("accessibilityAction":"AXPress","method":"pidEvent")")),
       "accessibilityAction requires a single accessibility click without select metadata"},
      {"advertised action on a double click", only(click(R"("accessibilityAction":"AXPress","clickCount":2)")),
       "accessibilityAction requires a single accessibility click without select metadata"},
      {"advertised action with an option label", only(click(R"("accessibilityAction":"AXPress","optionLabel":"x")")),
       "accessibilityAction requires a single accessibility click without select metadata"},
      {"gesture id", only(action("click", R"("pointerGestureId":"","point":[0,0])")),
       "action x1 pointerGestureId must be a stable identifier"},
      {"click count 3", only(click(R"("clickCount":3)")), "action x1 clickCount must be 1 or 2"},
      {"click count 0", only(click(R"("clickCount":0)")), "action x1 clickCount must be 1 or 2"},
      {"hold 19 on an accessibility click", only(click(R"("holdMs":19)")), "action x1 holdMs must be 20..2000"},
      {"hold 2001", only(click(R"("holdMs":2001,"method":"pidEvent")")), "action x1 holdMs must be 20..2000"},
      {"interaction id alone", only(click(R"("selectInteractionId":"s")")),
       "action x1 selectInteractionId and selectPhase must be supplied together"},
      {"phase alone", only(click(R"("selectPhase":"trigger")")),
       "action x1 selectInteractionId and selectPhase must be supplied together"},
      {"option label on a plain click", only(click(R"("optionLabel":"Large")")),
       "action x1 selectInteractionId and selectPhase must be supplied together"},
      {"unstable interaction id", only(click(R"("selectInteractionId":"s s","selectPhase":"trigger")")),
       "action x1 selectInteractionId must be a stable identifier"},
      {"select double click", only(click(R"("selectInteractionId":"s","selectPhase":"trigger","clickCount":2)")),
       "action x1 select interaction clicks must have clickCount 1"},
      {"select pidEvent", only(click(R"("selectInteractionId":"s","selectPhase":"trigger","method":"pidEvent")")),
       "action x1 select clicks require Accessibility delivery for exact option verification"},
      {"option without label", only(click(R"("selectInteractionId":"s","selectPhase":"option")")),
       "action x1 option click requires the exact optionLabel"},
      {"option label with a line feed", only(click(R"("selectInteractionId":"s","selectPhase":"option","optionLabel":"a\nb")")),
       "optionLabel must contain 1..240 printable characters"},
      {"trigger with label", only(click(R"("selectInteractionId":"s","selectPhase":"trigger","optionLabel":"x")")),
       "action x1 optionLabel is valid only for the option click"},
      // drag
      {"drag gesture id", only(action("drag", R"("pointerGestureId":"-g","fromPoint":[0,0],"toPoint":[1,1],"durationMs":140)")),
       "action x1 pointerGestureId must be a stable identifier"},
      {"drag from", only(action("drag", R"("pointerGestureId":"g","fromPoint":[0,1.5],"toPoint":[1,1],"durationMs":140)")),
       "drag fromPoint must be normalized inside 0..1"},
      {"drag to", only(action("drag", R"("pointerGestureId":"g","fromPoint":[0,0],"toPoint":[-1,1],"durationMs":140)")),
       "drag toPoint must be normalized inside 0..1"},
      {"drag endpoints too close", only(action("drag", R"("pointerGestureId":"g","fromPoint":[0.5,0.5],"toPoint":[0.5005,0.5],"durationMs":140)")),
       "action x1 drag endpoints must visibly differ"},
      {"drag endpoints apart", only(action("drag", R"("pointerGestureId":"g","fromPoint":[0.5,0.5],"toPoint":[0.502,0.5],"durationMs":140)")), ""},
      {"drag 139", only(action("drag", R"("pointerGestureId":"g","fromPoint":[0,0],"toPoint":[1,1],"durationMs":139)")),
       "action x1 durationMs must be 140..5000"},
      {"drag 5001", only(action("drag", R"("pointerGestureId":"g","fromPoint":[0,0],"toPoint":[1,1],"durationMs":5001)")),
       "action x1 durationMs must be 140..5000"},
      {"drag 5000", only(action("drag", R"("pointerGestureId":"g","fromPoint":[0,0],"toPoint":[1,1],"durationMs":5000)")), ""},
      // typeText
      {"empty text", only(action("typeText", R"("text":"")")), "action x1 text must contain 1..4000 characters"},
      {"4001 characters", only(action("typeText", "\"text\":\"" + std::string(4001, 'a') + "\",\"intervalMs\":8")),
       "action x1 text must contain 1..4000 characters"},
      {"4000 four-byte characters", [](Value& t) {
         std::string text;
         // Each character takes four bytes in UTF-8, which makes 16000 bytes, so the row fails if
         // the limit of 4000 is applied to bytes instead of characters.
         for (int i = 0; i < 4000; ++i) text += "\U0001F600";
         Value a = action("typeText", R"("intervalMs":8)");
         a["text"] = text;
         t["actions"] = Value::array({a});
         // The text has 3999 gaps of 8 ms and takes 31992 ms, more than the 10000 ms of the base
         // track.
         t["durationMs"] = 100000;
       }, ""},
      {"NUL", only(action("typeText", R"("text":"a\u0000b")")), "action x1 text may not contain NUL"},
      {"interval 7", only(action("typeText", R"("text":"ab","intervalMs":7)")), "action x1 intervalMs must be 8..250"},
      {"interval 251", only(action("typeText", R"("text":"ab","intervalMs":251)")), "action x1 intervalMs must be 8..250"},
      // key
      {"key code 128", only(action("key", R"("keyCode":128)")), "action x1 keyCode must be 0..127"},
      {"key code 127", only(action("key", R"("keyCode":127)")), ""},
      {"key hold 19", only(action("key", R"("keyCode":1,"holdMs":19)")), "action x1 holdMs must be 20..2000"},
      {"modifier twice", only(action("key", R"("keyCode":1,"modifiers":["shift","command","shift"])")),
       "action x1 repeats a key modifier"},
      {"every modifier once", only(action("key", R"("keyCode":1,"modifiers":["command","option","control","shift"])")), ""},
      // scroll
      {"zero deltas", only(action("scroll", R"("point":[0.5,0.5])")), "action x1 scroll delta may not be zero"},
      {"delta 20001", only(action("scroll", R"("point":[0.5,0.5],"deltaX":20001)")), "action x1 scroll delta exceeds 20000"},
      {"delta i32 min", only(action("scroll", R"("point":[0.5,0.5],"deltaY":-2147483648)")),
       "action x1 scroll delta exceeds 20000"},
      {"deltas at the limit", only(action("scroll", R"("point":[0.5,0.5],"deltaX":20000,"deltaY":-20000)")), ""},
      {"deltaY 1", only(action("scroll", R"("point":[0.5,0.5],"deltaX":0,"deltaY":1)")), ""},
      {"scroll 15 ms", only(action("scroll", R"("point":[0.5,0.5],"deltaY":1,"durationMs":15)")),
       "action x1 durationMs must be 16..10000"},
      {"scroll 10001 ms", only(action("scroll", R"("point":[0.5,0.5],"deltaY":1,"durationMs":10001)")),
       "action x1 durationMs must be 16..10000"},
      {"steps 0", only(action("scroll", R"("point":[0.5,0.5],"deltaY":1,"steps":0)")), "action x1 steps must be 1..240"},
      {"steps 241", only(action("scroll", R"("point":[0.5,0.5],"deltaY":1,"steps":241)")), "action x1 steps must be 1..240"},
      // across actions
      {"repeated action id", actions({at(focus, "a1", 0), at(focus, "a1", 5)}), "duplicate action id: a1"},
      {"unknown target", only([&] { auto a = focus; a["targetId"] = "nope"; return a; }()),
       "action a1 references unknown target nope"},
  };
  run(cases);
}

// Covers the checks that need the sorted schedule: overlaps between neighbours and the pairing of
// select clicks.
TEST(TrackCompiler, ScheduleRules) {
  // Takes no time, so it overlaps nothing that follows it but can itself fall inside the span of
  // an earlier action.
  const Value focus = base_track()["actions"][0];
  const Value pid_click = click(R"("method":"pidEvent")");  // spans 90 ms
  // Builds one half of a select interaction. Both halves share the interaction id "size", which is
  // what puts them into one group, and each is a click without a span, so the pair never fails as
  // an overlap.
  auto select = [](std::string id, std::uint64_t at_ms, std::string phase, std::string target = "editor") {
    Value c = click(R"("selectInteractionId":"size")");
    c["id"] = id;
    c["atMs"] = at_ms;
    c["selectPhase"] = phase;
    c["targetId"] = target;
    // Only the option carries a label, since the rules for a single click refuse one on the
    // trigger and demand one on the option.
    if (phase == "option") c["optionLabel"] = "Large";
    return c;
  };
  // One message stands for a wrong phase, a different target and a gap out of range, so the rows
  // below differ in their cause but not in this text.
  const std::string select_text =
      "select interaction size must visibly open its trigger, then click one exact option "
      "250..4000ms later in the same target";
  // Both targets must be declared, or the option on "web" would stop as an unknown target before
  // the pair is looked at.
  auto two_targets = targets(R"([{"id":"editor","windowId":101},{"id":"web","windowId":102}])");
  // The pidEvent click at 100 runs until 190, so a focus at 190 passes, one at 189 overlaps by 1
  // and one at 150 by 40. The gap of a select pair is the difference of the two start times: 350 -
  // 100 = 250 and 4100 - 100 = 4000 are the accepted ends of the range. An option at 100 with its
  // trigger at 600 fails because sorting puts the option first.
  const Case cases[] = {
      {"two focus actions at one instant", actions({at(focus, "f1", 50), at(focus, "f2", 50)}), ""},
      {"starts at the previous end", actions({at(pid_click, "c1", 100), at(focus, "f1", 190)}), ""},
      {"one millisecond overlap", actions({at(pid_click, "c1", 100), at(focus, "f1", 189)}),
       "action f1 overlaps c1 by 1ms"},
      {"overlap found in schedule order", actions({at(focus, "f1", 150), at(pid_click, "c1", 100)}),
       "action f1 overlaps c1 by 40ms"},
      {"an instant action before a span at the same atMs", actions({at(focus, "f1", 100), at(pid_click, "c1", 100)}), ""},
      {"a span before an instant action at the same atMs", actions({at(pid_click, "c1", 100), at(focus, "f1", 100)}),
       "action f1 overlaps c1 by 90ms"},
      {"select 250 apart", actions({select("s1", 100, "trigger"), select("s2", 350, "option")}), ""},
      {"select 4000 apart", actions({select("s1", 100, "trigger"), select("s2", 4100, "option")}), ""},
      {"select 249 apart", actions({select("s1", 100, "trigger"), select("s2", 349, "option")}), select_text},
      {"select 4001 apart", actions({select("s1", 100, "trigger"), select("s2", 4101, "option")}), select_text},
      {"select at one instant", actions({select("s1", 100, "trigger"), select("s2", 100, "option")}), select_text},
      {"option before trigger", actions({select("s1", 600, "trigger"), select("s2", 100, "option")}), select_text},
      {"two targets", both(two_targets, actions({select("s1", 100, "trigger"), select("s2", 600, "option", "web")})),
       select_text},
      {"a single click", actions({select("s1", 100, "trigger")}),
       "select interaction size must contain exactly two authored clicks"},
      {"a third click", actions({select("s1", 100, "trigger"), select("s2", 600, "option"), select("s3", 900, "option")}),
       "select interaction size must contain exactly two authored clicks"},
  };
  run(cases);
}

// Follows one mixed track through the whole compilation: two windows, five kinds of action and an
// authored order that differs from the schedule.
TEST(TrackCompiler, ScheduleAndScreenPoints) {
  Value track = base_track();
  track["targets"] = parse(R"([{"id":"editor","windowId":101},{"id":"web","expectedTitleContains":"DOCS"}])");
  // The search ignores case but the binding does not: "DOCS" would find window 103 and then be
  // refused as a changed title. Lower case passes both.
  track["targets"][1]["expectedTitleContains"] = "docs";
  track["actions"] = Value::array({
      parse(R"({"type":"scroll","id":"s1","atMs":900,"targetId":"web","point":{"x":0.5,"y":0.25},"deltaY":-120})"),
      parse(R"({"type":"drag","id":"d1","atMs":300,"targetId":"editor","pointerGestureId":"g","fromPoint":[0,0],"toPoint":[1,1],"durationMs":200})"),
      parse(R"({"type":"focus","id":"f1","atMs":0,"targetId":"editor","point":{"x":0.25,"y":0.5}})"),
      parse(R"({"type":"click","id":"c1","atMs":0,"targetId":"editor","pointerGestureId":"g","point":{"x":1,"y":1}})"),
      parse(R"({"type":"key","id":"k1","atMs":600,"targetId":"web","keyCode":36})"),
  });
  const auto compiled = compile(track);
  ASSERT_TRUE(compiled) << compiled.error();

  const std::vector<std::string> order = {"f1", "c1", "d1", "k1", "s1"};
  // The ordinal is the place in the authored list, so s1, written first and run last at 900, has
  // 0. f1 and c1 both start at 0 and keep their authored order, 2 before 3.
  const std::vector<std::uint64_t> ordinals = {2, 3, 1, 4, 0};
  ASSERT_EQ(compiled->actions.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(compiled->actions[i].action.id, order[i]);
    EXPECT_EQ(compiled->actions[i].ordinal, ordinals[i]);
  }
  using Point = std::optional<std::pair<double, double>>;
  EXPECT_EQ(compiled->actions[0].screen_point, (Point{{300.0, 500.0}}));   // 100 + .25*800, 200 + .5*600
  // The point (1, 1) is the far corner of the window: 100 + 800 and 200 + 600.
  EXPECT_EQ(compiled->actions[1].screen_point, (Point{{900.0, 800.0}}));
  // A drag has two endpoints and gets no single screen point. The key press in the next slot has
  // no point at all.
  EXPECT_EQ(compiled->actions[2].screen_point, Point{});
  EXPECT_EQ(compiled->actions[3].screen_point, Point{});
  EXPECT_EQ(compiled->actions[4].screen_point, (Point{{-720.0, 225.0}}));  // -1440 + .5*1440, .25*900
  // The title part alone picks window 103, as "docs" does not occur in the other Safari title.
  EXPECT_EQ(compiled->actions[4].target.window_id, 103u);
  EXPECT_EQ(compiled->actions[4].target.app_name, "Safari");
  EXPECT_EQ(compiled->actions[4].target.title, "apple docs");

  ASSERT_EQ(compiled->resolved_targets.size(), 2u);
  // Resolved targets stay in authored order, whatever order the actions run in.
  EXPECT_EQ(compiled->resolved_targets[0].id, "editor");
  EXPECT_EQ(compiled->resolved_targets[0].owner_pid, 501);
  // A window left of the main origin keeps its negative coordinate, which the scroll point above
  // depends on.
  EXPECT_EQ(compiled->resolved_targets[1].bounds.x, -1440.0);
  // The track stays as authored.
  EXPECT_EQ(compiled->track.actions[0].id, "s1");
  // The hash must be reproducible from the returned track and targets alone, without the text the
  // compiler took at the start.
  EXPECT_EQ(compiled->track_hash,
            external_action_track_hash(compiled->track, compiled->resolved_targets));
}

// Tests the helpers behind the schedule directly, without the compiler and its window list.
TEST(ActionRules, SpansAndDragSamples) {
  // Schema "s", no targets and a duration of 1 would fail the compiler's rules, but the reader
  // accepts them, so spans can be measured for actions that would not compile.
  auto read = [](std::string_view text) { return *deserialize_external_action_track(parse(
      std::string(R"({"schemaVersion":"s","id":"i","durationMs":1,"targets":[],"actions":[)") +
      std::string(text) + "]}")); };
  struct Span {
    std::string action;
    std::uint64_t span;
  };
  // Typing takes one interval less than it has characters: three at 10 ms give 20, and a single
  // one gives 0. The accented row shows that characters count and not bytes, as its six bytes
  // would give 50. With the largest interval, two characters span the full 64-bit range, a value
  // that end_of has to add without wrapping. A double pidEvent click spans the same 90 ms as a
  // single one.
  const Span spans[] = {
      {R"({"type":"click","id":"a","atMs":100,"targetId":"t","pointerGestureId":"g","point":[0,0],"method":"pidEvent"})", 90},
      {R"({"type":"click","id":"a","atMs":100,"targetId":"t","pointerGestureId":"g","point":[0,0],"method":"pidEvent","clickCount":2})", 90},
      {R"({"type":"click","id":"a","atMs":100,"targetId":"t","pointerGestureId":"g","point":[0,0]})", 0},
      {R"({"type":"typeText","id":"a","atMs":0,"targetId":"t","text":"x"})", 0},
      {R"({"type":"typeText","id":"a","atMs":0,"targetId":"t","text":"0123456789"})", 315},
      {R"({"type":"typeText","id":"a","atMs":0,"targetId":"t","text":"\u00e9\u00e9\u00e9","intervalMs":10})", 20},
      {R"({"type":"typeText","id":"a","atMs":0,"targetId":"t","text":"ab","intervalMs":18446744073709551615})",
       std::numeric_limits<std::uint64_t>::max()},
      {R"({"type":"drag","id":"a","atMs":0,"targetId":"t","pointerGestureId":"g","fromPoint":[0,0],"toPoint":[1,1],"durationMs":700})", 700},
      {R"({"type":"scroll","id":"a","atMs":0,"targetId":"t","point":[0,0]})", 360},
      {R"({"type":"key","id":"a","atMs":0,"targetId":"t","keyCode":1})", 55},
  };
  for (const auto& s : spans) EXPECT_EQ(action_span_ms(read(s.action).actions[0]), s.span) << s.action;

  // The listed values are i * 140 / 18 rounded down, for i from 0 to 18. Eighteen steps are the
  // fewest that keep each gap within 8 ms, since 17 * 8 is only 136.
  EXPECT_EQ(drag_sample_offsets(140),
            (std::vector<std::uint64_t>{0, 7, 15, 23, 31, 38, 46, 54, 62, 70, 77, 85, 93, 101, 108, 116, 124, 132, 140}));
  // 141 and 999 do not divide evenly by 8, so they check that rounding neither loses the last
  // offset nor widens a gap.
  for (std::uint64_t d : {140u, 141u, 999u, 5000u}) {
    const auto offsets = drag_sample_offsets(d);
    EXPECT_EQ(offsets.front(), 0u);
    EXPECT_EQ(offsets.back(), d);
    // The subtraction is unsigned, so an offset lower than the one before it wraps to a huge
    // number and fails here too.
    for (std::size_t i = 1; i < offsets.size(); ++i) EXPECT_LE(offsets[i] - offsets[i - 1], 8u) << d;
  }
  // 5000 / 8 gives 625 steps, and the starting offset at 0 makes 626.
  EXPECT_EQ(drag_sample_offsets(5000).size(), 626u);

  // Values no JSON text can carry still meet the point rule.
  ExternalAction focus{"f", 0, "t", ExternalAction::Focus{{std::nan(""), 0}}};
  // Comparisons with NaN are false, so a rule written as "below 0 or above 1" would let it
  // through. The message shows that the range check refuses it.
  EXPECT_EQ(validate_external_action(focus, 10).error(), "focus point must be normalized inside 0..1");
  // Infinity is put in y, where the row above has NaN in x, so both coordinates are covered.
  focus.kind = ExternalAction::Focus{{0, std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(validate_external_action(focus, 10).error(), "focus point must be normalized inside 0..1");
}

}  // namespace
}  // namespace fw::external_action
