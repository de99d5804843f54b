// The choreography compiler's rules in order, as one table of gesture lists read through the real
// argument reader, and the plan it gives for an accepted list.
#include "pointer_choreography/choreography_compiler.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace fw::pointer_choreography {
namespace {

using agent_bridge::AgentPointerChoreographyGestureArgs;

// With the origin at zero and the input in capture points, the coordinates in the rows are the
// resolved ones.
const CaptureSpace kCapture{0, 0, 1000, 800};

// Goes through the real argument reader so that its defaults apply, such as the 300 ms pause the
// timing rows count on. If the reader refuses a list, the test records a failure here and the row
// continues with an empty list, which the compiler then refuses for its gesture count.
std::vector<AgentPointerChoreographyGestureArgs> read(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  auto gestures = agent_bridge::deserialize_pointer_gesture_args(*value);
  EXPECT_TRUE(gestures) << text << ": " << gestures.error();
  return gestures ? *gestures : std::vector<AgentPointerChoreographyGestureArgs>{};
}

// One gesture from (x0, y0) to (x1, y1) at `at`, with extra keys `more` (",\"k\": v" form).
std::string g(const std::string& id, std::uint64_t at, double x0, double y0, double x1, double y1,
              const std::string& more = "") {
  // `more` lands after the fixed duration of 200, so a row that passes its own durationMs produces
  // the key twice and relies on the reader keeping the later one. The doubled braces are format
  // escapes for single ones.
  return fmt::format(R"({{"id": "{}", "atMs": {}, "points": [[{}, {}], [{}, {}]], "durationMs": 200{}}})", id, at, x0,
                     y0, x1, y1, more);
}

std::string list(std::initializer_list<std::string> gestures) {
  std::string out = "[";
  // A size above 1 means something already follows the opening bracket, so a separator is needed.
  for (const auto& one : gestures) out += (out.size() > 1 ? ", " : "") + one;
  return out + "]";
}

// Builds a zigzag that satisfies the other rules, leaving the gesture count as the only reason to
// refuse it. Each gesture starts where the one before ended, and 200 ms of motion plus the default
// 300 ms pause fills the 500 ms step exactly.
std::string many(std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    // Gesture 0 runs from (10, 10) to (110, 11.5) and gesture 1 back to (10, 13). Ends on the same
    // side are only 3 points apart, which the compiler treats as a return to an anchor, hence the
    // revisitReason. With 501 gestures y reaches 761.5, still inside the 800-high capture.
    const double x = 10.0 + static_cast<double>(i % 2) * 100, y = 10.0 + static_cast<double>(i) * 1.5;
    out += (i ? ", " : "") + g(fmt::format("g{}", i), i * 500, x, y, 110.0 - static_cast<double>(i % 2) * 100, y + 1.5,
                               R"(, "revisitReason": "sweeping back and forth")");
  }
  return out + "]";
}

// Compares whole error texts, so a change of wording or of check order shows up here. Rows with
// two faults pin the order: the click-and-drag row also has points outside the capture, yet the
// combination is what gets reported, because points are resolved later.
TEST(ChoreographyCompiler, RulesApplyInOrderWithTheirTexts) {
  // One text at the upper length limit and one just past it; both are ASCII, so bytes and
  // characters agree.
  const std::string reason240(240, 'r'), reason241(241, 'r');
  struct Case {
    std::string gestures;
    // Stands for the last authored point of the take; without it the continuity and movement rules
    // do not apply to the first gesture.
    std::optional<Point> previous;
    std::string error;  // empty: compiles
  };
  // Limits come in pairs, the last accepted value and the first refused one. A 200 ms motion and
  // 300 ms pause from 1,199,500 end exactly at 1,200,000, and 1 ms later is too late. A second
  // gesture at 3500 leaves 3500 - 500 = 3000 ms idle, and 3501 needs a reason. Seven é fill 14
  // bytes and are still refused, which shows that characters are counted. The short hook ending at
  // (2, 0) passes because its direct distance of 2 is below the route rule's threshold.
  const Case cases[] = {
      {"[]", std::nullopt, "pointer choreography must contain 1..=500 gestures"},
      {many(501), std::nullopt, "pointer choreography must contain 1..=500 gestures"},
      // Ids.
      {list({g("a", 0, 0, 0, 100, 0), g("A-1", 500, 100, 0, 200, 0), g("step.2:b_c", 1000, 200, 0, 300, 0)}),
       std::nullopt, ""},
      {list({g("", 0, 0, 0, 100, 0)}), std::nullopt, "gestures[0].id must be a stable identifier"},
      {list({g("-a", 0, 0, 0, 100, 0)}), std::nullopt, "gestures[0].id must be a stable identifier"},
      {list({g("a-", 0, 0, 0, 100, 0)}), std::nullopt, "gestures[0].id must be a stable identifier"},
      {list({g("a b", 0, 0, 0, 100, 0)}), std::nullopt, "gestures[0].id must be a stable identifier"},
      {list({g("é1", 0, 0, 0, 100, 0)}), std::nullopt, "gestures[0].id must be a stable identifier"},
      {list({g(std::string(129, 'a'), 0, 0, 0, 100, 0)}), std::nullopt, "gestures[0].id must be a stable identifier"},
      {list({g(std::string(128, 'a'), 0, 0, 0, 100, 0)}), std::nullopt, ""},
      {list({g("Open", 0, 0, 0, 100, 0), g("open", 500, 100, 0, 200, 0)}), std::nullopt, ""},
      {list({g("open", 0, 0, 0, 100, 0), g("open", 500, 100, 0, 200, 0)}), std::nullopt,
       "duplicate pointer gesture id: open"},
      // Points, duration, timings, the click and drag combination.
      {R"([{"id": "a", "atMs": 0, "points": [[0, 0]], "durationMs": 200}])", std::nullopt,
       "gestures[0].points must contain 2..=64 points"},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "durationMs": 140)")}), std::nullopt, ""},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "durationMs": 5000)")}), std::nullopt, ""},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "durationMs": 139)")}), std::nullopt,
       "gestures[0].durationMs must be between 140 and 5000"},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "durationMs": 5001)")}), std::nullopt,
       "gestures[0].durationMs must be between 140 and 5000"},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "leadInMs": 2000)")}), std::nullopt, ""},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "leadInMs": 2001)")}), std::nullopt,
       "gestures[0].leadInMs must be between 0 and 2000"},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "pauseAfterMs": 2001, "clickHoldMs": 2001)")}), std::nullopt,
       "gestures[0].clickHoldMs must be between 0 and 2000"},
      {list({g("a", 0, -50, 0, 5000, 0, R"(, "clickAtEnd": true, "dragFromStart": true)")}), std::nullopt,
       "gestures[0] cannot combine clickAtEnd with dragFromStart"},
      // Reasons: trimmed of Unicode white space, counted in scalar values.
      {list({g("a", 0, 0, 0, 100, 0, R"(, "revisitReason": "   abcde   ")")}), std::nullopt,
       "gestures[0].revisitReason must explain the intentional exception in 8..=240 characters"},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "routeReason": "\u3000ééééééé\u2003")")}), std::nullopt,
       "gestures[0].routeReason must explain the intentional exception in 8..=240 characters"},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "routeReason": "\u3000éééééééé\u2003")")}), std::nullopt, ""},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "pauseReason": ")" + reason240 + "\"")}), std::nullopt, ""},
      {list({g("a", 0, 0, 0, 100, 0, R"(, "pauseReason": ")" + reason241 + "\"")}), std::nullopt,
       "gestures[0].pauseReason must explain the intentional exception in 8..=240 characters"},
      // Resolution passes its text through without the label.
      {list({g("a", 0, 0, 0, 1001, 0)}), std::nullopt,
       "pointer resolves outside the active capture: (1001.0, 0.0) is not within 0..1000.0 x 0..800.0"},
      // Continuity and movement against the previous endpoint.
      {list({g("a", 0, 100, 100.5, 300, 300)}), Point{100, 100}, ""},
      {list({g("a", 0, 100, 100.75, 300, 300)}), Point{100, 100},
       "gestures[0] breaks cursor continuity: it must start at the previous real endpoint (100.000, 100.000)"},
      {list({g("a", 0, 412, 310, 300, 300)}), Point{412, 300.25},
       "gestures[0] breaks cursor continuity: it must start at the previous real endpoint (412.000, 300.250)"},
      {list({g("a", 0, 100, 100, 102, 102)}), Point{100, 100},
       "gestures[0] has no meaningful movement; revisitReason is required only for a real repeated interaction"},
      {list({g("a", 0, 100, 100, 100, 100, R"(, "revisitReason": "double click the same row")")}), Point{100, 100}, ""},
      // Earlier anchors: A→B, B→C, then back near A or B.
      {list({g("ab", 0, 0, 0, 100, 0), g("bc", 500, 100, 0, 100, 100), g("ca", 1000, 100, 100, 2, 1)}), std::nullopt,
       "gestures[2] returns to an earlier anchor; provide revisitReason only for a real manipulation"},
      {list({g("ab", 0, 0, 0, 100, 0), g("bc", 500, 100, 0, 100, 100), g("cb", 1000, 100, 100, 100, 2)}), std::nullopt,
       "gestures[2] returns to an earlier anchor; provide revisitReason only for a real manipulation"},
      {list({g("ab", 0, 0, 0, 100, 0), g("bc", 500, 100, 0, 100, 100),
             g("ca", 1000, 100, 100, 2, 1, R"(, "revisitReason": "close the dialog again")")}),
       std::nullopt, ""},
      // Route.
      {R"([{"id": "a", "atMs": 0, "points": [[0, 0], [100, 0], [0, 10], [100, 10]], "durationMs": 200}])", std::nullopt,
       "gestures[0] contains a loop or hook longer than the direct interaction path"},
      {R"([{"id": "a", "atMs": 0, "points": [[0, 0], [10, 0], [0, 0.1], [2, 0]], "durationMs": 200}])", std::nullopt, ""},
      {R"([{"id": "a", "atMs": 0, "points": [[0, 0], [100, 0], [0, 10], [100, 10]], "durationMs": 200,
            "routeReason": "scribble a signature"}])",
       std::nullopt, ""},
      // Timing: default pause 300 after a 200 ms motion, so the first ends at 500.
      {list({g("a", 0, 0, 0, 100, 0), g("b", 500, 100, 0, 200, 0)}), std::nullopt, ""},
      {list({g("a", 0, 0, 0, 100, 0), g("b", 499, 100, 0, 200, 0)}), std::nullopt,
       "gestures[1] overlaps the preceding pointer gesture by 1ms"},
      {list({g("a", 0, 0, 0, 100, 0), g("b", 3500, 100, 0, 200, 0)}), std::nullopt, ""},
      {list({g("a", 0, 0, 0, 100, 0), g("b", 3501, 100, 0, 200, 0)}), std::nullopt,
       "gestures[1] leaves more than 3000ms idle; provide pauseReason or tighten the track"},
      {list({g("a", 0, 0, 0, 100, 0), g("b", 3501, 100, 0, 200, 0, R"(, "pauseReason": "wait for the page load")")}),
       std::nullopt, ""},
      {list({g("a", 900000, 0, 0, 100, 0)}), std::nullopt, ""},
      {list({g("a", 1199500, 0, 0, 100, 0)}), std::nullopt, ""},
      {list({g("a", 1199501, 0, 0, 100, 0)}), std::nullopt,
       "gestures[0] finishes after the 1200000ms maximum pointer choreography duration"},
      {list({g("a", 18446744073709551615u, 0, 0, 100, 0)}), std::nullopt, "gestures[0] schedule overflows"},
  };
  for (const auto& c : cases) {
    const auto gestures = read(c.gestures);
    auto got = compile_pointer_choreography(gestures, PointerCoordinateSpace::Capture, kCapture, c.previous);
    // An empty text marks a row that has to compile; the gesture list is cut to 200 characters in
    // messages because the 501-gesture row is very long.
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.gestures.substr(0, 200) << " -> " << got.error();
    } else {
      // Has to be fatal, since reading error() from a successful result on the next line is not
      // valid. The accepted branch can use EXPECT and let the remaining rows run.
      ASSERT_FALSE(got) << c.gestures.substr(0, 200);
      EXPECT_EQ(got.error(), c.error) << c.gestures.substr(0, 200);
    }
  }
}

// Checks what a caller receives for an accepted list: scaled coordinates, sample spacing, defaults
// filled in and flags kept per gesture.
TEST(ChoreographyCompiler, PlanKeepsEndPointsAndTimings) {
  // The first gesture starts at 250 and needs 200 ms of motion and a 300 ms default pause, which
  // makes 750. That leaves 250 ms for the default lead-in, settle and hold times before the drag
  // at 1000; raising those defaults beyond that would turn this into an overlap refusal.
  const auto gestures = read(list({g("open", 250, 0.1, 0.1, 0.5, 0.5, R"(, "clickAtEnd": true)"),
                                   g("drag", 1000, 0.5, 0.5, 0.9, 0.2, R"(, "dragFromStart": true, "pathShape": "direct")")}));
  auto plan = compile_pointer_choreography(gestures, PointerCoordinateSpace::Normalized, kCapture, std::nullopt);
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_EQ(plan->size(), 2u);
  const auto& open = (*plan)[0];
  EXPECT_EQ(open.id, "open");
  EXPECT_EQ(open.at_ms, 250u);
  // 200 ms in steps of 8 ms is 25 steps, and the sample at offset 0 makes 26.
  EXPECT_EQ(open.samples.size(), 26u);
  EXPECT_EQ(open.samples.front().x, 100);
  // The final sample sits exactly on the requested duration, so the motion does not end early.
  EXPECT_EQ(open.samples.back().offset_ms, 200u);
  // Normalized 0.5 of the 1000 x 800 capture gives 500 across and 400 down.
  EXPECT_EQ(open.end_x, 500);
  EXPECT_EQ(open.end_y, 400);
  EXPECT_EQ(open.pause_after_ms, 300u);
  EXPECT_TRUE(open.click_at_end);
  const auto& drag = (*plan)[1];
  EXPECT_TRUE(drag.drag_from_start);
  // The drag begins at the end point of the first gesture, as the continuity rule demands; a gap
  // here would show as a cursor jump.
  EXPECT_EQ(drag.samples.front().x, 500);
  EXPECT_EQ(drag.samples.back().x, 900);
  // 0.2 x 800 = 160; the last sample must hit the requested end point and not merely come close.
  EXPECT_EQ(drag.samples.back().y, 160);
}

}  // namespace
}  // namespace fw::pointer_choreography
