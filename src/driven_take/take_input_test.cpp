// The step phase against a recording sink: every posted event and every wait, in order.
#include "driven_take/take_input.h"

#include "driven_take/take_preflight.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fw::driven_take {
namespace {

// Stands in for the real event target and writes each call as a line of text, so a test can
// compare the whole order of events. The failures and the focus change are set through its fields
// before the steps run.
struct RecordingSink final : TakeInputSink {
  std::vector<std::string> log;
  std::vector<std::pair<double, double>> moves;
  // Equal to the pid of kTarget, so keyboard steps find their target in front unless a test
  // changes it.
  std::int32_t front = 77;
  int front_changes_after_units = -1;  // the focus moves away after this many typed characters
  int typed = 0;
  // Steps aimed at (100, 100) therefore need no motion, which keeps "move" lines out of the tests
  // about clicks, drags and scrolls.
  std::optional<std::pair<double, double>> start{{100, 100}};
  int held = 0;
  std::optional<std::string> fail_key;  // fails the key event whose log line is this

  std::optional<std::pair<double, double>> pointer_location() override { return start; }
  std::expected<void, std::string> move(double x, double y) override {
    moves.emplace_back(x, y);
    // The coordinates go to moves only; the log line just marks the position in the order.
    log.push_back("move");
    return {};
  }
  std::expected<void, std::string> button(std::uint8_t b, bool down, int count, double x, double y) override {
    log.push_back(fmt::format("button {} {} {} {},{}", b, down ? "down" : "up", count, x, y));
    held += down ? 1 : -1;
    return {};
  }
  std::expected<void, std::string> drag(double x, double y) override {
    log.push_back(fmt::format("drag {},{}", x, y));
    return {};
  }
  // Leaves no line, so a drag sample shows up in the log as its "drag" entry alone.
  void track_held(std::uint8_t, bool, double, double) override {}
  std::expected<void, std::string> scroll(std::int32_t delta) override {
    log.push_back(fmt::format("scroll {}", delta));
    return {};
  }
  std::expected<void, std::string> key(std::uint16_t code, bool down, std::uint64_t flags) override {
    const std::string line = fmt::format("key {} {} {:#x}", code, down ? "down" : "up", flags);
    // The refused event is not logged, so a log line means that the event was accepted.
    if (fail_key && line == *fail_key) return std::unexpected(std::string("could not create a chord key event"));
    log.push_back(line);
    return {};
  }
  std::expected<void, std::string> type_units(const std::vector<std::uint16_t>& units) override {
    std::string line = "type";
    for (auto u : units) line += fmt::format(" {:04X}", u);
    log.push_back(line);
    // The change comes after the character is accepted, so the next focus check is the first to
    // see pid 12.
    if (++typed == front_changes_after_units) front = 12;
    return {};
  }
  std::int32_t frontmost_pid() override { return front; }
  std::optional<std::string> blocking_alert(std::int32_t) override { return std::nullopt; }
  void record_click(bool down, double, double) override { log.push_back(down ? "sample down" : "sample up"); }
  void pause_after_key() override { log.push_back("pause 8"); }
  void release_held_buttons() override { log.push_back("release held"); }
};

// Runs a JSON list of steps to the end inside its constructor, on a clock that moves only when the
// code under test sleeps. The tests then read the result, the log and the elapsed time, with no
// real time spent waiting.
struct StepsRun {
  RecordingSink sink;
  std::uint64_t now = 0;
  std::vector<std::uint64_t> waits;  // slices
  std::expected<std::vector<TakeStepResult>, std::string> result;

  explicit StepsRun(const char* steps, std::optional<KeyboardTarget> target = std::nullopt,
               const std::function<void(RecordingSink&)>& setup = {}) {
    // Must come before the run, because the whole phase is over when the constructor returns.
    if (setup) setup(sink);
    std::vector<DrivenTakeStep> list;
    for (const auto& item : json::Value::parse(steps)) list.push_back(*DrivenTakeStep::read_json(item));
    TakeClock clock;
    clock.elapsed_ms = [this] { return now; };
    clock.sleep = [this](std::uint64_t ms) {
      // Advancing the clock by exactly the slept time makes now the sum of all waits.
      now += ms;
      waits.push_back(ms);
      sink.log.push_back(fmt::format("wait {}", ms));
    };
    result = run_take_steps(list, target, sink, clock);
  }
  std::size_t count(const std::string& line) const { return std::count(sink.log.begin(), sink.log.end(), line); }
  // The log without the waits of 8 ms and dwell slices: the events and the other pauses.
  std::vector<std::string> events() const {
    std::vector<std::string> kept;
    for (const auto& l : sink.log) {
      if (!l.starts_with("wait ")) kept.push_back(l);
    }
    return kept;
  }
};

const KeyboardTarget kTarget{"Editor", 77};

// Checks the number of samples, the time they take and the shape of the path. A step that is
// already at its point posts no move at all.
TEST(TakeInput, MotionSamplesAndBow) {
  StepsRun still(R"([{"action":"move","x":100,"y":100}])");
  ASSERT_TRUE(still.result);
  EXPECT_TRUE(still.sink.moves.empty());
  EXPECT_EQ(still.now, 350u);  // the dwell alone

  const struct {
    const char* duration;
    std::size_t samples;
  } cases[] = {{",\"durationMs\":8", 1}, {",\"durationMs\":15", 1}, {"", 52}, {",\"durationMs\":1000", 125}};
  for (const auto& c : cases) {
    // Doubled braces are literal ones for fmt; the single pair takes the duration text. The dwell
    // is set to 0 so that now holds the motion alone.
    StepsRun r(fmt::format(R"([{{"action":"move","x":300,"y":100,"dwellMs":0{}}}])", c.duration).c_str());
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.sink.moves.size(), c.samples) << c.duration;
    EXPECT_EQ(r.now, 8 * c.samples) << c.duration;
    EXPECT_EQ(r.sink.moves.back(), std::make_pair(300.0, 100.0));
  }
  StepsRun bowed(R"([{"action":"move","x":300,"y":100}])");
  ASSERT_EQ(bowed.sink.moves.size(), 52u);
  // Index 25 is sample 26 of 52, so t is 0.5 and the easing gives 0.5 as well.
  EXPECT_NEAR(bowed.sink.moves[25].first, 200, 1e-9);  // control point (200, 88): half way is (200, 94)
  EXPECT_NEAR(bowed.sink.moves[25].second, 94, 1e-9);
  // 6% of 1000 points would be 60, which is over the cap. 16 ms makes two samples, so the first
  // lies half way, where the path is off the line by half the bow.
  StepsRun far(R"([{"action":"move","x":1100,"y":100,"durationMs":16}])");
  EXPECT_NEAR(far.sink.moves[0].second, 100 - 36 / 2.0, 1e-9);  // bow capped at 36 points
}

// Checks the exact order of button events and recorded click samples, the times in a result, and
// that a cancelled click ends with its button up.
TEST(TakeInput, ClicksDragsAndResults) {
  StepsRun dbl(R"([{"action":"doubleClick","x":100,"y":100,"label":"open"}])");
  ASSERT_TRUE(dbl.result);
  EXPECT_EQ(dbl.events(), (std::vector<std::string>{"button 0 down 1 100,100", "sample down", "button 0 up 1 100,100",
                                                    "sample up", "button 0 down 2 100,100", "sample down",
                                                    "button 0 up 2 100,100", "sample up", "release held"}));
  // The double click takes two holds of 90 ms and a gap of 60 ms, and the finish time adds the
  // dwell of 350 ms: 590 in all.
  EXPECT_EQ(*dbl.result, (std::vector<TakeStepResult>{{0, "doubleClick", "open", 0, 90 + 60 + 90 + 350}}));

  StepsRun drag(R"([{"action":"drag","x":100,"y":100,"toX":200,"toY":100,"durationMs":400}])");
  ASSERT_TRUE(drag.result);
  const auto events = drag.events();
  // 400 ms at 8 ms a sample gives 50 samples, so 100 points are covered in steps of 2.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& l) { return l.starts_with("drag "); }), 50);
  // The button down and its click sample fill entries 0 and 1, which puts the drags at 2 to 51.
  EXPECT_EQ(events[2], "drag 102,100");
  EXPECT_EQ(events[51], "drag 200,100");
  EXPECT_EQ(events[52], "button 0 up 1 200,100");  // no wait between the last sample and the up

  // A cancellation during the hold still lets go of the button.
  RecordingSink sink;
  TakeClock clock;
  clock.elapsed_ms = [] { return 0; };
  // The pointer is already in place, so the first slice slept belongs to the click's hold, and the
  // flag goes up with the button down.
  clock.sleep = [](std::uint64_t) { TAKE_CANCEL_REQUESTED = true; };
  auto steps = std::vector{*DrivenTakeStep::read_json(json::Value::parse(R"({"action":"click","x":100,"y":100})"))};
  const auto outcome = run_take_steps(steps, std::nullopt, sink, clock);
  // The flag is shared by the whole process; left raised, it would cancel the runs of later tests.
  TAKE_CANCEL_REQUESTED = false;
  EXPECT_EQ(outcome.error(), "The take was cancelled");
  EXPECT_EQ(sink.log, (std::vector<std::string>{"button 0 down 1 100,100", "sample down", "button 0 up 1 100,100",
                                                "sample up", "release held"}));
}

// Covers a scroll with fewer lines than ticks, one with several lines a tick, and one shorter than
// a single tick. They show the sign change from scrollY to the line delta and that the deltas add
// up to the full distance.
TEST(TakeInput, ScrollTicks) {
  const struct {
    const char* step;
    std::vector<std::string> scrolls;
    // Counts every tick, including those that post nothing: 5 lines over 26 ticks give 5 events
    // but 26 waits.
    std::uint64_t tick_waits;
  } cases[] = {
      {R"({"action":"scroll","x":100,"y":100,"scrollY":5,"dwellMs":0})", std::vector<std::string>(5, "scroll -1"), 26},
      {R"({"action":"scroll","x":100,"y":100,"scrollY":-40,"durationMs":300,"dwellMs":0})",
       std::vector<std::string>(10, "scroll 4"), 10},
      {R"({"action":"scroll","x":100,"y":100,"scrollY":3,"durationMs":10,"dwellMs":0})", {"scroll -3"}, 1},
  };
  for (const auto& c : cases) {
    StepsRun r((std::string("[") + c.step + "]").c_str());
    ASSERT_TRUE(r.result);
    auto events = r.events();
    events.pop_back();  // release held
    EXPECT_EQ(events, c.scrolls) << c.step;
    EXPECT_EQ(r.now, 30 * c.tick_waits) << c.step;
  }
}

// Checks the flags and order of a chord, the release after a failure, how text is split into key
// presses and units, and the stop when the focus moves away.
TEST(TakeInput, KeysAndTyping) {
  StepsRun chord(R"([{"action":"key","key":"cmd+shift+k","dwellMs":0}])", kTarget);
  ASSERT_TRUE(chord.result) << chord.result.error();
  EXPECT_EQ(chord.events(),
            (std::vector<std::string>{"key 55 down 0x100000", "pause 8", "key 56 down 0x120000", "pause 8",
                                      "key 40 down 0x120000", "pause 8", "key 40 up 0x120000", "pause 8",
                                      "key 56 up 0x100000", "pause 8", "key 55 up 0x0", "pause 8", "release held"}));

  // A failed key-down still lets go of the modifiers already down.
  StepsRun failed(R"([{"action":"key","key":"cmd+shift+k"}])", kTarget,
             [](RecordingSink& s) { s.fail_key = "key 40 down 0x120000"; });
  EXPECT_EQ(failed.result.error(), "could not create a chord key event");
  EXPECT_EQ(failed.count("key 56 up 0x100000"), 1u);
  EXPECT_EQ(failed.count("key 55 up 0x0"), 1u);

  // The raw string hands the escapes to the JSON parser, which turns them into a carriage return
  // and a line feed. The text is then five characters, two of them pressed as return.
  StepsRun typed(R"([{"action":"type","text":"a\r\nb😀","dwellMs":0}])", kTarget);
  ASSERT_TRUE(typed.result) << typed.result.error();
  EXPECT_EQ(typed.events(), (std::vector<std::string>{"type 0061", "key 36 down 0x0", "pause 8", "key 36 up 0x0",
                                                      "pause 8", "key 36 down 0x0", "pause 8", "key 36 up 0x0",
                                                      "pause 8", "type 0062", "type D83D DE00", "release held"}));
  // One pause of 45 ms for each of the five characters. The 8 ms pauses after keys are only logged
  // by this sink and don't move the clock.
  EXPECT_EQ(typed.now, 5 * 45u);

  StepsRun stolen(R"([{"action":"type","text":"abc"}])", kTarget, [](RecordingSink& s) { s.front_changes_after_units = 1; });
  EXPECT_EQ(stolen.result.error(), not_frontmost_text(kTarget, 12));
  // The focus check for the second character fails before anything of it is posted.
  EXPECT_EQ(stolen.count("type 0062"), 0u);
}

}  // namespace
}  // namespace fw::driven_take
