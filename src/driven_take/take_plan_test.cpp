// Step validation over its edge list, the keyboard target's choice and lookup, and the capture's
// resolution over a fake two-display layout.
#include "driven_take/take_plan.h"

#include <gtest/gtest.h>

namespace fw::driven_take {
namespace {

// Dereferences the result of read_json without a test, so the lists given here must be readable as
// steps; the faults under test are those found by validation afterwards.
std::vector<DrivenTakeStep> steps_of(const char* list) {
  std::vector<DrivenTakeStep> steps;
  for (const auto& item : json::Value::parse(list)) steps.push_back(*DrivenTakeStep::read_json(item));
  return steps;
}

// A valid pointer step to put in front of the step under test, which moves that step off index 0
// and its stricter point rule.
constexpr const char* kMove = R"({"action":"move","x":1,"y":2})";

TEST(TakeSteps, ValidationFindsTheFirstFault) {
  // The shared tail of the step 0 message. Each row adds its own action name, which shows that the
  // name is filled in.
  const std::string inherit =
      " with no x/y; the first pointer step must name a global screen point rather than inheriting wherever the "
      "mouse happens to be";
  // The rows with null coordinates show that null counts as absent. The key made of a no-break
  // space and an ideographic space shows that blankness goes beyond ASCII, and " cmd+k " shows
  // that outer spaces do not spoil a chord. "Click" is refused because action names are compared
  // with their case.
  const struct {
    std::string list;
    std::string error;  // empty: valid
  } cases[] = {
      {R"([{"action":"wait"}])", ""},
      {R"([{"action":"click","x":1}])", "step 0 is a click" + inherit},
      {R"([{"action":"doubleClick","x":null,"y":null}])", "step 0 is a doubleClick" + inherit},
      {std::string("[") + kMove + "," + kMove + R"(,{"action":"click","x":1}])",
       "step 2 names only one of x/y; give both or neither"},
      {std::string("[") + kMove + "," + kMove + R"(,{"action":"click"}])", ""},
      {R"([{"action":"scroll","x":1,"y":2,"scrollY":0}])", "step 0 is a scroll with no scrollY"},
      {std::string("[") + kMove + R"(,{"action":"scroll"}])", "step 1 is a scroll with no scrollY"},
      {R"([{"action":"scroll","scrollY":3}])", "step 0 is a scroll" + inherit},
      {std::string("[") + kMove + R"(,{"action":"scroll","scrollY":3}])", ""},
      {std::string("[") + kMove + R"(,{"action":"drag","x":1,"y":2,"toX":3}])",
       "step 1 drag requires finite x/y and toX/toY"},
      {R"([{"action":"drag","x":1,"y":2,"toX":3,"toY":4}])", ""},
      {R"([{"action":"key","key":"   "}])", "step 0 is a key press with no key"},
      {R"([{"action":"key"}])", "step 0 is a key press with no key"},
      {R"([{"action":"key","key":"\u00a0\u3000"}])", "step 0 is a key press with no key"},
      {R"([{"action":"key","key":"cmd+nosuchkey"}])", "step 0: unsupported key 'nosuchkey'"},
      {R"([{"action":"key","key":" cmd+k "}])", ""},
      {R"([{"action":"type","text":""}])", "step 0 is a type step with no text"},
      {R"([{"action":"type","text":" "}])", ""},
      {R"([{"action":"wait"},{"action":"Click","x":1,"y":2}])",
       "step 1 has unknown action 'Click'; expected move, click, rightClick, doubleClick, key, type, scroll or wait"},
  };
  // value_or turns the "no fault" result into empty text, so valid and faulty lists go through the
  // same comparison.
  for (const auto& c : cases) {
    const auto error = validate_take_steps(steps_of(c.list.c_str()));
    EXPECT_EQ(error.value_or(""), c.error) << c.list;
  }
}

TEST(TakeSteps, KeyboardTargetChoice) {
  const auto pointer_only = steps_of(R"([{"action":"wait"}])");
  const auto keys = steps_of(R"([{"action":"wait"},{"action":"type","text":"a"}])");
  // The star unwraps only the expected, leaving the inner optional to compare with nullopt. Both
  // ids are given here, yet neither is returned, because a wait needs no keys.
  EXPECT_EQ(*require_keyboard_target(pointer_only, 5, 6), std::nullopt);
  EXPECT_EQ(*require_keyboard_target(keys, 5, 6), 5u);
  EXPECT_EQ(*require_keyboard_target(keys, std::nullopt, 6), 6u);
  const auto refused = require_keyboard_target(keys, std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  // Only the opening is compared here; the text goes on with advice about area and display
  // captures.
  EXPECT_TRUE(refused.error().starts_with("Keyboard steps require inputTargetId (or a window capture targetId)"));
}

// The app name is derived from the id, so a lookup that returned the wrong window would show in
// the name: id 8 becomes "App8".
capture::CaptureTarget window(std::uint32_t id, std::int32_t pid, std::optional<CaptureArea> bounds,
                              std::string title = "Notes") {
  capture::CaptureTarget w;
  w.id = id;
  w.owner_pid = pid;
  w.app_name = "App" + std::to_string(id);
  w.title = std::move(title);
  w.is_window = true;
  w.bounds = bounds;
  return w;
}

// Display 0: 1440x900 points at 2x; display 1: 1920x1080 points at 1x, 100 points to the right.
TakeSources two_displays(std::vector<capture::CaptureTarget> windows, capture::WindowScales scales = {},
                         double second_scale = 1.0) {
  TakeSources s;
  // The scale is captured by value because the closure outlives this call. The same holds for the
  // windows and scales below.
  s.displays = [second_scale] {
    return std::vector<capture::DisplayInfo>{
        {0, 0, 1440, 900, 2.0, 1, 2880, 1800},
        {1540, 0, 1920, 1080, second_scale, 2, 3840, 2160},
    };
  };
  s.windows = [windows] { return std::expected<std::vector<capture::CaptureTarget>, std::string>(windows); };
  // Ignores the windows it is given and returns the fixed map; an id missing from that map falls
  // back to its display's scale.
  s.scales = [scales](const auto&) { return scales; };
  return s;
}

TEST(TakeSteps, KeyboardTargetLookup) {
  // Window 7 is listed but has owner pid 0, while 9 is not listed at all; the loop below expects
  // the same refusal for both.
  const auto sources = two_displays({window(7, 0, std::nullopt), window(8, 321, std::nullopt)});
  EXPECT_EQ(*resolve_keyboard_target(std::nullopt, sources), std::nullopt);
  // The first star unwraps the expected, the second the optional target.
  EXPECT_EQ(**resolve_keyboard_target(8, sources), (KeyboardTarget{"App8", 321}));
  for (const std::uint32_t gone : {7u, 9u}) {
    EXPECT_EQ(resolve_keyboard_target(gone, sources).error(),
              "Keyboard inputTargetId " + std::to_string(gone) +
                  " is no longer available; refresh recording_list_sources");
  }
  // A copy with only the window list replaced, to show that the list's own error text comes
  // through unchanged.
  TakeSources failing = sources;
  failing.windows = [] { return std::expected<std::vector<capture::CaptureTarget>, std::string>(std::unexpected("no X")); };
  EXPECT_EQ(resolve_keyboard_target(8, failing).error(), "no X");
}

TEST(TakeCaptureResolution, ChoosesDisplayScaleAndLabel) {
  using Args = recording::AgentRecordingStartArgs;
  // Builds arguments that differ from the defaults only in what the given lambda sets, so each row
  // names just the field it tests.
  const auto with = [](auto set) {
    Args a;
    set(a);
    return a;
  };
  // Window 11 spans x 1300 to 1700: 140 points lie on display 0, which ends at 1440, and 160 on
  // display 1, which starts at 1540. Window 10 has a fractional y so that its label shows both
  // number forms, 100 and 100.5.
  const std::vector<capture::CaptureTarget> windows = {
      window(10, 1, CaptureArea{100, 100.5, 400, 300}),              // inside display 0
      window(11, 1, CaptureArea{1300, 0, 400, 300}),                // centre (1500) in the gap, more on 1
      window(12, 1, std::nullopt),                                  // no bounds
      window(13, 1, CaptureArea{5000, 5000, 100, 100}),             // off every display
  };
  // Only window 10 has a scale of its own, and 3.0 differs from both displays, so the result
  // reveals which source was used.
  const auto sources = two_displays(windows, {{10, 3.0}});
  // The NAN row leaves window 11 with neither a usable scale of its own nor one from its display,
  // and expects 1.0. The area starting at 1390 is 100 wide, has 50 points on display 0 and ends in
  // the gap before display 1. The area at -900 ends at -890, left of both displays. Empty
  // arguments pick display 1 for its 3840x2160 pixels, although its scale is the lower one.
  const struct {
    Args args;
    TakeSources sources;
    std::optional<TakeCapture> capture;
    std::string error;
  } cases[] = {
      {with([](Args& a) { a.target_id = 10; }), sources, TakeCapture{3.0, "window \"Notes\" at (100, 100.5) on display 0"}, ""},
      {with([](Args& a) { a.target_id = 11; }), sources, TakeCapture{1.0, "window \"Notes\" at (1300, 0) on display 1"}, ""},
      {with([](Args& a) { a.target_id = 11; }), two_displays(windows, {}, NAN), TakeCapture{1.0, "window \"Notes\" at (1300, 0) on display 1"}, ""},
      {with([](Args& a) { a.target_id = 12; }), sources, std::nullopt, "targetId 12 reports no bounds"},
      {with([](Args& a) { a.target_id = 13; }), sources, std::nullopt, "targetId 13 is not on any display"},
      {with([](Args& a) { a.target_id = 99; }), sources, std::nullopt, "targetId 99 is not a recordable window"},
      {with([](Args& a) { a.area = CaptureArea{1300, 10, 400, 50}; }), sources, TakeCapture{1.0, "area at (1300, 10) on display 1"}, ""},
      {with([](Args& a) { a.area = CaptureArea{1390, 10, 100, 50}; }), sources, TakeCapture{2.0, "area at (1390, 10) on display 0"}, ""},
      {with([](Args& a) { a.area = CaptureArea{-900, 0, 10, 10}; }), sources, std::nullopt, "the requested area is not contained by any display"},
      {with([](Args& a) { a.display_index = 1; }), sources, TakeCapture{1.0, "display 1"}, ""},
      {with([](Args& a) { a.display_index = 3; }), sources, std::nullopt, "displayIndex 3 does not exist"},
      {Args{}, sources, TakeCapture{1.0, "default display 1"}, ""},
  };
  for (const auto& c : cases) {
    const auto got = resolve_take_capture(c.args, c.sources);
    // A row with a capture expects success, one without expects its error text. The ASSERT lines
    // stop the test before the wrong side of the result is read.
    if (c.capture) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.capture);
    } else {
      ASSERT_FALSE(got) << got->label;
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(TakeCaptureResolution, DefaultDisplayTieAndNoDisplay) {
  // Both displays have 1920x1080 pixels but different scales, so the choice of index 0 shows that
  // scale does not break the tie. The window sources keep their live defaults, which empty
  // arguments never call.
  TakeSources tie;
  tie.displays = [] {
    return std::vector<capture::DisplayInfo>{{0, 0, 1920, 1080, 1.0, 1, 1920, 1080},
                                             {1920, 0, 1920, 1080, 2.0, 2, 1920, 1080}};
  };
  EXPECT_EQ(resolve_take_capture({}, tie)->label, "default display 0");
  TakeSources none;
  none.displays = [] { return std::vector<capture::DisplayInfo>{}; };
  EXPECT_EQ(resolve_take_capture({}, none).error(), "no recordable display is available");
  EXPECT_EQ(shortest_decimal(100.0), "100");
  EXPECT_EQ(shortest_decimal(0.1), "0.1");
}

}  // namespace
}  // namespace fw::driven_take
