#include "agent_preview/activity_beats.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>

#include "agent_preview/preview_state.h"

namespace fw::agent_preview {
namespace {

// A wall clock that timers move forward: each wait runs its continuation after advancing the clock.
struct FakeRuntime {
  std::uint64_t now = 1'000'000;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> timers;  // due, continuation
  std::vector<std::pair<std::uint64_t, std::string>> written;          // time, text
  std::vector<std::uint64_t> waits;
  bool status_set = true;
  int refreshes = 0;

  BeatPorts ports() {
    BeatPorts p;
    p.now_unix_ms = [this] { return now; };
    p.after = [this](std::chrono::milliseconds wait, std::function<void()> next) {
      waits.push_back(static_cast<std::uint64_t>(wait.count()));
      timers.emplace_back(now + static_cast<std::uint64_t>(wait.count()), std::move(next));
    };
    p.write_beat = [this](std::string text) {
      if (!status_set) return false;
      written.emplace_back(now, std::move(text));
      return true;
    };
    p.refresh_tray = [this] { ++refreshes; };
    return p;
  }
  // Runs timers in due order until none is left or `limit` fired; `between` runs before each.
  void run(int limit = 10'000, const std::function<void()>& between = {}) {
    for (int fired = 0; fired < limit && !timers.empty(); ++fired) {
      auto next = std::min_element(timers.begin(), timers.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
      auto [due, task] = std::move(*next);
      timers.erase(next);
      now = std::max(now, due);
      if (between) between();
      task();
    }
  }
};

std::uint64_t start_list(FakeRuntime& rt, std::vector<ActivityBeat> beats, std::uint64_t start) {
  const std::uint64_t generation = ++AGENT_ACTIVITY_GENERATION;
  const std::size_t count = beats.size();
  spawn_agent_activity_task(rt.ports(), std::move(beats), start, generation, count);
  return generation;
}

TEST(AgentActivityBeats, BeatTextIsNumberedWithAMiddleDot) {
  EXPECT_EQ(agent_beat_text(2, 3, "Open the menu"), "2/3 \xC2\xB7 Open the menu");
  EXPECT_EQ(beat_due_ms(10, 5), 15u);
  EXPECT_EQ(beat_due_ms(std::numeric_limits<std::uint64_t>::max() - 1, 5), std::numeric_limits<std::uint64_t>::max());
}

// Each beat shows at its own wall-clock time, in list order, numbered within its list.
TEST(AgentActivityBeats, BeatsShowAtTheirTimesInListOrder) {
  const struct {
    const char* name;
    std::vector<ActivityBeat> beats;
    std::int64_t start_offset;  // ms from now
    std::vector<std::pair<std::uint64_t, std::string>> written;  // ms from now, text
  } cases[] = {
      {"now and 1.5 s later", {{0, "A"}, {1500, "B"}}, 0, {{0, "1/2 · A"}, {1500, "2/2 · B"}}},
      {"10 s in the past", {{0, "A"}, {2000, "B"}, {4000, "C"}}, -10'000, {{0, "1/3 · A"}, {0, "2/3 · B"}, {0, "3/3 · C"}}},
      {"out of order", {{3000, "late"}, {1000, "early"}}, 0, {{3000, "1/2 · late"}, {3000, "2/2 · early"}}},
  };
  for (const auto& c : cases) {
    FakeRuntime rt;
    const std::uint64_t t0 = rt.now;
    start_list(rt, c.beats, static_cast<std::uint64_t>(static_cast<std::int64_t>(t0) + c.start_offset));
    rt.run();
    ASSERT_EQ(rt.written.size(), c.written.size()) << c.name;
    for (std::size_t i = 0; i < c.written.size(); ++i) {
      EXPECT_EQ(rt.written[i].first - t0, c.written[i].first) << c.name << " " << i;
      EXPECT_EQ(rt.written[i].second, c.written[i].second) << c.name << " " << i;
    }
    EXPECT_EQ(rt.refreshes, static_cast<int>(c.written.size())) << c.name;
  }
}

// A newer list stops the older one before its next beat; a stopped recording ends the list.
TEST(AgentActivityBeats, NewerListOrStoppedRecordingEndsTheList) {
  FakeRuntime rt;
  const std::uint64_t t0 = rt.now;
  start_list(rt, {{0, "A"}, {1000, "B"}}, t0);
  rt.run(1);
  rt.now = t0 + 200;
  start_list(rt, {{0, "X"}}, rt.now);
  rt.run();
  ASSERT_EQ(rt.written.size(), 2u);
  EXPECT_EQ(rt.written[0].second, "1/2 · A");
  EXPECT_EQ(rt.written[1].second, "1/1 · X");

  FakeRuntime stopped;
  start_list(stopped, {{0, "A"}, {500, "B"}, {900, "C"}}, stopped.now);
  stopped.run(1);
  stopped.status_set = false;
  stopped.run();
  EXPECT_EQ(stopped.written.size(), 1u);
  EXPECT_TRUE(stopped.timers.empty()) << "the list ended at its next beat";
}

// A due time that saturates is never shown: the task waits in bounded slices and ends as soon as
// a newer list replaces it, instead of waking at once on an overflowed sleep.
TEST(AgentActivityBeats, SaturatedDueTimeIsNeverShown) {
  FakeRuntime rt;
  start_list(rt, {{0, "A"}, {std::numeric_limits<std::uint64_t>::max(), "never"}}, rt.now);
  rt.run(50);
  ASSERT_EQ(rt.written.size(), 1u);
  EXPECT_FALSE(rt.timers.empty()) << "still waiting";
  for (std::size_t i = 1; i < rt.waits.size(); ++i) EXPECT_EQ(rt.waits[i], 250u) << i;
  ++AGENT_ACTIVITY_GENERATION;
  rt.run();
  EXPECT_EQ(rt.written.size(), 1u);
  EXPECT_TRUE(rt.timers.empty());
}

}  // namespace
}  // namespace fw::agent_preview
