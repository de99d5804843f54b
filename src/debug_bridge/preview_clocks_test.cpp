// The editor preview clocks on a fake wall clock and timer: the fps bounds, the id counter, the
// deadline limit, the re-check at the deadline and the lateness in the answers.
#include "debug_bridge/preview_clocks.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

namespace fw::debug_bridge {
namespace {

// A wall clock that moves only when told, and timers that fire when it passes their deadline.
struct FakeTime {
  std::uint64_t now = 1'700'000'000'000;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> timers;
  std::vector<std::string> windows = {"editor-1", "main"};

  // The functions capture this, so the FakeTime must outlive the hosts made from it; each test
  // declares it first.
  PreviewClockHost host() {
    PreviewClockHost h;
    h.window_exists = [this](std::string_view label) {
      return std::find(windows.begin(), windows.end(), label) != windows.end();
    };
    h.now_epoch_ms = [this] { return now; };
    h.run_at_epoch_ms = [this](std::uint64_t at, std::function<void()> task) { timers.emplace_back(at, std::move(task)); };
    return h;
  }
  // Moves the clock to `to` (and `late_by` past each deadline as the timer fires).
  void advance(std::uint64_t to, std::uint64_t late_by = 0) {
    // Only the front timer is looked at, in the order of queuing, not of deadline. That is enough
    // here because no test has more than one timer pending.
    while (!timers.empty() && timers.front().first <= to) {
      // Taken out of the queue before it runs, so a task may queue another timer.
      auto [at, task] = std::move(timers.front());
      timers.pop_front();
      now = at + late_by;
      task();
    }
    // Keeps an overshoot: after a timer fired 3 ms late at `to`, the clock stays at to + 3 and
    // does not step back.
    now = std::max(now, to);
  }
};

// Holds what a wait answered. An empty optional means the callback has not run, which differs from
// an error inside the answer. The callback points back at this object, so it must stay in place
// until the wait has ended.
struct Waited {
  std::optional<ClockAnswer> answer;
  std::function<void(ClockAnswer)> done() {
    return [this](ClockAnswer a) { answer = std::move(a); };
  }
};

// value() throws on a refused start, so a test that needs an id ends there.
std::uint64_t id_of(const ClockAnswer& answer) { return answer.value().at("clockId").get<std::uint64_t>(); }

TEST(EditorPreviewClocks, StartChecksFpsAndWindowAndCountsIds) {
  FakeTime time;
  EditorPreviewClocks clocks;
  const auto host = time.host();
  struct Case {
    std::uint32_t fps;
    std::string label;
    std::string error;  // empty: started
  };
  // Both edges of the fps range stand beside the first values outside it, 0 and 121. Refusals come
  // before and between the starts, so an id used up by one would show in the next expected id.
  const Case cases[] = {
      {0, "editor-1", "fps must be between 1 and 120"},
      {121, "editor-1", "fps must be between 1 and 120"},
      {1, "editor-1", ""},
      {60, "nowhere", "no window with label 'nowhere'"},
      {120, "main", ""},
  };
  std::uint64_t expected_id = 1;
  for (const auto& c : cases) {
    auto started = clocks.start(host, c.label, c.fps);
    if (c.error.empty()) {
      ASSERT_TRUE(started) << c.fps << " " << started.error();
      // A refused start uses up no id.
      EXPECT_EQ(*started, json::parse(fmt::format(R"({{"clockId":{},"fps":{},"mode":"one-shot-native-deadline","windowLabel":"{}"}})",
                                                  expected_id++, c.fps, c.label)).value());
    } else {
      EXPECT_EQ(started, std::unexpected(c.error)) << c.fps << " " << c.label;
    }
  }
  // Id 2 went to main, and a stop must match label and id together.
  EXPECT_FALSE(clocks.stop("editor-1", 2)) << "another window's id";
  EXPECT_FALSE(clocks.stop("never", 1));
  EXPECT_TRUE(clocks.stop("editor-1", 1));
  EXPECT_FALSE(clocks.stop("editor-1", 1)) << "already removed";
}

TEST(EditorPreviewClocks, WaitsAcceptDeadlinesUpTo30SecondsAhead) {
  FakeTime time;
  EditorPreviewClocks clocks;
  const auto host = time.host();
  const auto id = id_of(clocks.start(host, "editor-1", 60));
  struct Case {
    std::uint64_t ahead;
    bool accepted;
  };
  // One clock serves all three waits, since a wait does not use it up. The refused 30001 in the
  // middle queues no timer and leaves the clock usable for the 16 ms wait after it.
  for (const auto& c : {Case{30000, true}, Case{30001, false}, Case{16, true}}) {
    Waited waited;
    clocks.wait_until(host, "editor-1", id, time.now + c.ahead, waited.done());
    if (c.accepted) {
      EXPECT_FALSE(waited.answer) << "answers at the deadline, not before: " << c.ahead;
      const std::uint64_t deadline = time.now + c.ahead;
      time.advance(deadline - 1);
      EXPECT_FALSE(waited.answer) << c.ahead;
      // The timer fires at deadline + 3, which gives the expected latenessMs of 3.
      time.advance(deadline, 3);
      ASSERT_TRUE(waited.answer && *waited.answer) << c.ahead;
      EXPECT_EQ(**waited.answer, json::parse(fmt::format(R"({{"clockId":{},"deadlineEpochMs":{},"fps":60,"latenessMs":3,)"
                                                         R"("mode":"one-shot-native-deadline","wokeAtEpochMs":{},"windowLabel":"editor-1"}})",
                                                         id, deadline, deadline + 3)).value());
    } else {
      ASSERT_TRUE(waited.answer) << "refused at once";
      EXPECT_EQ(*waited.answer, std::unexpected(std::string("editor preview deadline may be at most 30000ms ahead")));
      EXPECT_TRUE(time.timers.empty());
    }
  }
}

TEST(EditorPreviewClocks, PastDeadlinesAnswerAtOnceWithTheirLateness) {
  FakeTime time;
  EditorPreviewClocks clocks;
  const auto host = time.host();
  const auto id = id_of(clocks.start(host, "editor-1", 30));
  Waited waited;
  // The deadline is 250 ms behind the clock, so the callback runs inside this call and no timer is
  // queued.
  clocks.wait_until(host, "editor-1", id, time.now - 250, waited.done());
  ASSERT_TRUE(waited.answer && *waited.answer);
  EXPECT_EQ((**waited.answer).at("latenessMs"), 250);
  EXPECT_EQ((**waited.answer).at("wokeAtEpochMs"), time.now);
  EXPECT_TRUE(time.timers.empty()) << "no sleep for a deadline already past";
}

TEST(EditorPreviewClocks, AStopOrReplacementIsFoundAtTheDeadline) {
  FakeTime time;
  EditorPreviewClocks clocks;
  const auto host = time.host();
  const auto first = id_of(clocks.start(host, "editor-1", 60));
  Waited stopped, replaced, other;
  clocks.wait_until(host, "editor-1", first, time.now + 100, stopped.done());
  ASSERT_TRUE(clocks.stop("editor-1", first));
  EXPECT_FALSE(stopped.answer) << "a stop does not wake the wait";
  // The stopped clock's timer is still queued; it fires here and only then finds the id gone.
  time.advance(time.now + 100);
  EXPECT_EQ(stopped.answer, ClockAnswer(std::unexpected(std::string("editor preview clock stopped before its deadline"))));

  const auto second = id_of(clocks.start(host, "editor-1", 60));
  clocks.wait_until(host, "editor-1", second, time.now + 50, replaced.done());
  // The label has a clock again at the deadline, but with another id, so the wait on second must
  // still fail.
  const auto third = id_of(clocks.start(host, "editor-1", 24));
  EXPECT_EQ(third, second + 1);
  time.advance(time.now + 50);
  EXPECT_EQ(replaced.answer, ClockAnswer(std::unexpected(std::string("editor preview clock stopped before its deadline"))));
  EXPECT_FALSE(clocks.stop("editor-1", second)) << "the replaced clock is gone";
  // A replaced id is refused at the start of a wait, with another message than at the deadline.
  clocks.wait_until(host, "editor-1", second, time.now + 10, other.done());
  EXPECT_EQ(other.answer, ClockAnswer(std::unexpected(std::string("editor preview clock is not active for this window"))));
  EXPECT_TRUE(clocks.stop("editor-1", third)) << "the new clock stays";
}

}  // namespace
}  // namespace fw::debug_bridge
