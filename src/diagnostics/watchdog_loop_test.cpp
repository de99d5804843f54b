// The watchdog loop over a fake clock and facts: which tick resets, which judges, what a stall leads to.
#include "diagnostics/watchdog_loop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "diagnostics/state_home_test_support.h"

namespace fw::diagnostics {
namespace {

namespace fs = std::filesystem;
using Entry = WatchdogWindowState;
using Windows = std::map<std::string, WatchdogWindowState, std::less<>>;

// Drives watchdog_tick against the process-wide registry with made-up times and facts, so no test
// sleeps. The loop state lives in the fixture and carries over from one tick() to the next, so the
// calls within a test must be read in order: each tick's gap is measured from the one before.
class WatchdogLoopTest : public StateHomeTest {
 protected:
  void SetUp() override {
    StateHomeTest::SetUp();
    // The registry outlives each test, so an entry left by an earlier one would be judged here
    // too. It is emptied both before and after each test.
    watchdog_state().with_windows([](auto& w) { w.clear(); });
  }
  void TearDown() override {
    watchdog_state().with_windows([](auto& w) { w.clear(); });
    StateHomeTest::TearDown();
  }
  // One tick at `now` with the editors "editor-1" and "editor-2" open.
  std::vector<StalledWindow> tick(std::int64_t now, bool asleep = false, std::vector<std::string> extra = {}) {
    // The list of open windows is rebuilt on each call, so a window named in `extra` is open for
    // that tick only.
    WatchdogFacts facts{{"main", "editor-1", "editor-2"}, asleep};
    for (auto& l : extra) facts.open_window_labels.push_back(l);
    return watchdog_tick(loop_, now, watchdog_state(), facts);
  }
  // Reads under the registry lock. `at` throws when the label has no entry, so the test fails
  // instead of a new entry appearing.
  static std::uint64_t heartbeat(const std::string& label) {
    return watchdog_state().with_windows([&](auto& w) { return w.at(label).last_heartbeat_ms; });
  }
  // The previous tick is at 1,000,000, there is no grace and the display is awake. A first tick up
  // to 1,030,000 therefore stays within the 30,000 ms gap limit.
  WatchdogLoopState loop_{1'000'000, 0, false};
};

// An entry that meets every stall condition at 110,000: lag 10,000, a fatal error 9,500 old, the
// heartbeat 500 before the error, and no earlier report. Tests change single fields of it, so
// altering a value here shifts what they prove.
Entry stalled_entry() {
  Entry e;
  e.label = "editor-1";
  e.kind = "editor";
  e.title = "Demo";
  e.last_heartbeat_ms = 100'000;
  e.last_error_ms = 100'500;
  e.last_error_reason = "react-error";
  return e;
}

// Walks both sides of each limit at now = 110,000. Each row breaks one condition and keeps the
// others satisfied, so that a false result can be put down to the condition it names.
TEST(FindStalledWindows, EveryConditionInTurn) {
  const std::int64_t now = 110'000;
  struct Case {
    const char* name;
    std::function<void(Entry&)> change;
    bool stalled;
  };
  // Some rows move two times for that reason. In "lag 2999" the error moves with the heartbeat,
  // since a heartbeat at 107,001 against the old error at 100,500 would already be rejected as
  // 6,501 after it. In the "error 30001 old" and "error 30000 old" rows the heartbeat goes back to
  // 70,000 so that it does not lie after the error. The huge heartbeat saturates to the int64
  // maximum, which makes the lag negative rather than wrapping it.
  const Case cases[] = {
      {"stalled", [](Entry&) {}, true},
      {"kind not editor", [](Entry& e) { e.kind = "main"; }, false},
      {"render window", [](Entry& e) { e.label = "render-window-2"; }, false},
      {"window closed", [](Entry& e) { e.label = "editor-9"; }, false},
      {"lag 2999", [](Entry& e) { e.last_heartbeat_ms = 107'001; e.last_error_ms = 107'001; }, false},
      {"lag 3000", [](Entry& e) { e.last_heartbeat_ms = 107'000; e.last_error_ms = 107'000; }, true},
      {"no error", [](Entry& e) { e.last_error_ms.reset(); }, false},
      {"reported just now", [](Entry& e) { e.last_stall_report_ms = now - 1; }, false},
      {"not fatal", [](Entry& e) { e.last_error_reason = "warning"; }, false},
      {"no reason", [](Entry& e) { e.last_error_reason.reset(); }, false},
      {"error 1001 ahead", [](Entry& e) { e.last_error_ms = now + 1001; }, false},
      {"error 1000 ahead", [](Entry& e) { e.last_error_ms = now + 1000; }, true},
      {"error 30001 old", [](Entry& e) { e.last_heartbeat_ms = 70'000; e.last_error_ms = 79'999; }, false},
      {"error 30000 old", [](Entry& e) { e.last_heartbeat_ms = 70'000; e.last_error_ms = 80'000; }, true},
      {"heartbeat 1001 after error", [](Entry& e) { e.last_error_ms = 98'999; }, false},
      {"heartbeat 1000 after error", [](Entry& e) { e.last_error_ms = 99'000; }, true},
      {"huge heartbeat", [](Entry& e) { e.last_heartbeat_ms = std::numeric_limits<std::uint64_t>::max(); }, false},
  };
  for (const Case& c : cases) {
    Entry e = stalled_entry();
    c.change(e);
    Windows windows{{e.label, e}};
    // "render-window-2" is listed as open so that its row fails on the label and not on a closed
    // window; "editor-9" is left out so that its row fails on exactly that.
    auto found = find_stalled_windows(windows, {"main", "editor-1", "render-window-2"}, now);
    EXPECT_EQ(found.size(), c.stalled ? 1u : 0u) << c.name;
    if (c.stalled && !found.empty()) {
      EXPECT_EQ(found[0].reason, "unresponsive-after-react-error") << c.name;
      EXPECT_EQ(found[0].state.last_stall_report_ms, static_cast<std::uint64_t>(now)) << c.name;
      // The mark must be in the map as well as in the returned copy, because the map's value is
      // what holds back the next report.
      EXPECT_EQ(windows.begin()->second.last_stall_report_ms, static_cast<std::uint64_t>(now)) << c.name;
    } else {
      // An entry that is passed over keeps its old report time; marking it would silence a later
      // real stall for 300,000 ms.
      EXPECT_EQ(windows.begin()->second.last_stall_report_ms, e.last_stall_report_ms) << c.name;
    }
  }
}

// The interval limit is inclusive: a report exactly 300,000 ms old no longer holds a stall back.
TEST(FindStalledWindows, ReReportAfterIntervalAndTwoInOrder) {
  const std::int64_t now = 1'000'000;
  Entry a = stalled_entry();
  a.last_heartbeat_ms = now - 5000;
  a.last_error_ms = now - 5500;
  a.last_stall_report_ms = now - 300'000;
  Entry b = a;
  b.label = "editor-2";
  // Zero means never reported, so this entry needs no interval to pass.
  b.last_stall_report_ms = 0;
  Windows windows{{a.label, a}, {b.label, b}};
  auto found = find_stalled_windows(windows, {"editor-1", "editor-2"}, now);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].state.label, "editor-1");
  EXPECT_EQ(found[1].state.label, "editor-2");
  // By now the lag is 8,000 and the error 8,500 old, both still within a stall's conditions. Only
  // the marks set by the first call, 3,000 ms ago, keep the result empty.
  EXPECT_TRUE(find_stalled_windows(windows, {"editor-1", "editor-2"}, now + 3000).empty());
}

// A page that goes on beating after an error has survived it. The heartbeat at 1,001,200 is 1,100
// after the note, past the 1,000 tolerance, so editor-1 is cleared while editor-2, silent since
// before its note, is reported.
TEST_F(WatchdogLoopTest, HeartbeatAfterNoteDisarmsNoteWithoutHeartbeatsIsReported) {
  record_watchdog_heartbeat("editor-1", "editor", std::nullopt, "One", 1'000'000);
  record_watchdog_heartbeat("editor-2", "editor", std::nullopt, "Two", 1'000'000);
  note_watchdog_error("editor-1", "webgl-context-lost", 1'000'100);
  note_watchdog_error("editor-2", "react-error", 1'000'100);
  record_watchdog_heartbeat("editor-1", "editor", std::nullopt, "One", 1'001'200);  // 1100 after the note
  auto found = tick(1'003'000);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state.label, "editor-2");
  // Editor-1 now lags 4,800 and is still not reported, which shows that the later heartbeat
  // protects it and not a short lag. Editor-2 is quiet because it was reported 3,000 ms ago.
  EXPECT_TRUE(tick(1'006'000).empty());
  EXPECT_TRUE(tick(1'009'000).empty());
  watchdog_state().with_windows([](auto& w) { EXPECT_EQ(w.at("editor-1").last_stall_report_ms, 0u); });
}

// Follows one window through report, silence and a forced second report.
TEST_F(WatchdogLoopTest, FirstJudgingTickReportsThenOnlyAfterIntervalOrSimulatedStall) {
  record_watchdog_heartbeat("editor-1", "editor", std::nullopt, "One", 1'000'000);
  note_watchdog_error("editor-1", "react-error", 1'000'200);
  EXPECT_TRUE(tick(1'002'999).empty());  // lag 2999
  auto found = tick(1'005'000);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].reason, "unresponsive-after-react-error");
  EXPECT_EQ(found[0].state.title, "One");
  // A fresh error does not lift the report interval.
  note_watchdog_error("editor-1", "react-error", 1'007'000);
  EXPECT_TRUE(tick(1'008'000).empty());  // reported 3000 ago
  // The simulated stall sets the heartbeat to 1,004,000 and the report time to 0, so the tick at
  // 1,011,000 sees a lag of 7,000 and nothing holding it back.
  ASSERT_TRUE(simulate_watchdog_stall("editor-1", 1'010'000));
  found = tick(1'011'000);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].reason, "unresponsive-after-manual-watchdog-test");
}

// A missing heartbeat alone is no stall: editor-1's note is too old when it is judged and editor-2
// has none. The previous tick is moved by hand because a jump from 1,000,000 to 1,031,000 would
// count as a long gap and reset the heartbeats instead of judging them.
TEST_F(WatchdogLoopTest, OldNoteAndNoNoteNeverReported) {
  record_watchdog_heartbeat("editor-1", "editor", std::nullopt, std::nullopt, 1'000'000);
  note_watchdog_error("editor-1", "react-error", 1'000'000);
  record_watchdog_heartbeat("editor-2", "editor", std::nullopt, std::nullopt, 1'000'000);
  // The loop is suspended (display asleep) while the heartbeats stop, then judges 40 s later.
  loop_.previous_tick_ms = 1'028'000;
  EXPECT_TRUE(tick(1'031'000).empty());  // lag 31000 ≥ 3000, error 31000 old
  EXPECT_TRUE(tick(1'034'000).empty());
}

// A gap of 30,001 is the first that counts as long. The grace then runs 60,000 ms from that tick,
// to 1,090,001.
TEST_F(WatchdogLoopTest, LongGapResetsLogsAndGivesGrace) {
  record_watchdog_heartbeat("editor-1", "editor", std::nullopt, std::nullopt, 1'000'000);
  note_watchdog_error("editor-1", "react-error", 1'000'000);
  EXPECT_TRUE(tick(1'030'001).empty());
  EXPECT_EQ(heartbeat("editor-1"), 1'030'001u);
  EXPECT_EQ(loop_.grace_until_ms, 1'090'001);
  EXPECT_EQ(log_lines().back(), "[native] [info] Reset watchdog heartbeats after long scheduler gap (gap_ms=30001)");
  EXPECT_TRUE(tick(1'060'000).empty());  // gap 29999: grace resets
  EXPECT_EQ(heartbeat("editor-1"), 1'060'000u);
}

// A clock set back gives a negative gap, which must neither reset nor start a grace. The window is
// judged as usual: at 905,000 its lag is 5,000 and its error 4,500 old.
TEST_F(WatchdogLoopTest, ClockSetBackIsNoLongGap) {
  record_watchdog_heartbeat("editor-1", "editor", std::nullopt, std::nullopt, 900'000);
  note_watchdog_error("editor-1", "react-error", 900'500);
  const auto found = tick(905'000);  // gap −95000
  EXPECT_EQ(found.size(), 1u);
  EXPECT_EQ(loop_.grace_until_ms, 0);
  for (const auto& line : log_lines()) EXPECT_EQ(line.find("long scheduler gap"), std::string::npos);
}

// While a render window is open each tick moves the heartbeats forward, and that also outdates
// earlier notes.
TEST_F(WatchdogLoopTest, RenderWindowResetsAndDisarmsEarlierNotes) {
  record_watchdog_heartbeat("editor-1", "editor", std::nullopt, std::nullopt, 1'000'000);
  note_watchdog_error("editor-1", "react-error", 1'000'000);
  EXPECT_TRUE(tick(1'003'000, false, {"render-window"}).empty());
  EXPECT_EQ(heartbeat("editor-1"), 1'003'000u);
  note_watchdog_error("editor-1", "react-error", 1'004'000);
  EXPECT_TRUE(tick(1'006'000, false, {"render-window-1"}).empty());
  // The lag is 3,000 here, enough for a stall, but the reset at 1,006,000 lies 2,000 after the
  // note at 1,004,000, past the 1,000 tolerance.
  EXPECT_TRUE(tick(1'009'000).empty());  // export over: the notes lie > 1000 before the reset
  EXPECT_TRUE(tick(1'012'000).empty());
}

// The wake is handled on the first tick that finds the display awake and no render window open.
// Until then the flag has to stay set, or the wake would be lost.
TEST_F(WatchdogLoopTest, DisplayWakeLoggedOnceThenGrace) {
  record_watchdog_heartbeat("editor-1", "editor", std::nullopt, std::nullopt, 1'000'000);
  EXPECT_TRUE(tick(1'003'000, true).empty());
  EXPECT_TRUE(loop_.display_was_asleep);
  EXPECT_TRUE(tick(1'006'000, false, {"render-window"}).empty());  // puts the wake off
  EXPECT_TRUE(loop_.display_was_asleep);
  note_watchdog_error("editor-1", "react-error", 1'006'000);
  EXPECT_TRUE(tick(1'009'000).empty());
  EXPECT_EQ(loop_.grace_until_ms, 1'069'000);
  EXPECT_FALSE(loop_.display_was_asleep);
  EXPECT_EQ(heartbeat("editor-1"), 1'009'000u);
  EXPECT_TRUE(tick(1'012'000).empty());
  int wakes = 0;
  for (const auto& line : log_lines()) wakes += line == "[native] [info] Reset watchdog heartbeats after display wake";
  EXPECT_EQ(wakes, 1);
  // Without this the jump from 1,012,000 to 1,068,000 would be a gap of 56,000, and the long-gap
  // reset would start a new grace in place of the one under test.
  loop_.previous_tick_ms = 1'066'000;
  EXPECT_TRUE(tick(1'068'000).empty());  // the last tick of the grace
  note_watchdog_error("editor-1", "react-error", 1'068'500);
  EXPECT_TRUE(tick(1'070'000).empty());   // judged, lag 2000
  // A lag of 3,000 at 1,071,000 shows that the tick at 1,068,000, inside the grace that ends at
  // 1,069,000, still reset the heartbeat.
  EXPECT_EQ(tick(1'071'000).size(), 1u);  // lag 3000
}

// The stall handling with recording fakes.
struct Recorder {
  // The handlers write here in call order, so comparing the whole list checks the sequence as well
  // as the content.
  std::vector<std::string> calls;
  std::optional<json::Value> payload = json::Value{{"projectPath", "/p"}};
  bool post_ok = true;
  bool text_ok = true;
  std::int64_t t = 2'000'000;
  AutoRecoveryAttempts attempts;
  StallHandlers handlers() {
    StallHandlers h;
    // The lambdas hold a pointer to this Recorder. It must outlive the handlers and stay where it
    // is, and changes to `t`, `payload` or the flags take effect in handlers already made.
    h.now_ms = [this] { return t; };
    h.editor_payload = [this](std::string_view) { return payload; };
    h.build_report_text = [this](std::string_view l, std::string_view r,
                                 std::int64_t lag) -> std::expected<std::string, std::string> {
      if (!text_ok) return std::unexpected(std::string("no displays"));
      return fmt::format("report {} {} {}", l, r, lag);
    };
    h.write_snapshot = [this](std::string_view label, std::string_view text) {
      calls.push_back(fmt::format("snapshot {} {}", label, text));
    };
    h.post_auto_recover = [this](std::string label, std::optional<std::string> title, json::Value p) {
      calls.push_back(fmt::format("recover {} {} {}", label, title.value_or("-"), json::write(p)));
      return post_ok;
    };
    h.present_crash_report = [this](std::string_view l, std::string_view r, std::optional<std::int64_t> lag) {
      // An absent lag is written as -1.
      calls.push_back(fmt::format("present {} {} {}", l, r, lag.value_or(-1)));
    };
    // Attempts are counted per Recorder; with a null pointer the tests would share the
    // process-wide count and depend on their order.
    h.attempts = &attempts;
    return h;
  }
};

// The heartbeat stays at 100,000, so a tick time of 100,400 gives a lag of 400.
StalledWindow stall(std::string label) {
  Entry e = stalled_entry();
  e.label = std::move(label);
  return {e, "unresponsive-after-react-error"};
}

// The lag comes from the tick's time, while the snapshot label and the attempt limit use now_ms(),
// here 2,000,000. The two clocks are kept far apart so that a mix-up would show.
TEST_F(WatchdogLoopTest, StallAutoRecoversTwiceThenLimitAndNoPayloadCounts) {
  Recorder r;
  const auto h = r.handlers();
  handle_stalled_window(stall("editor-1"), 100'400, h);
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0],
            "snapshot auto-recovery-editor-1-2000000 report editor-1 unresponsive-after-react-error 400");
  EXPECT_EQ(r.calls[1], "recover editor-1 Demo {\"projectPath\":\"/p\"}");
  r.payload.reset();
  r.t += 1000;
  handle_stalled_window(stall("editor-1"), 100'400, h);  // second attempt: no payload, still counted
  EXPECT_EQ(r.calls.back(), "present editor-1 unresponsive-after-react-error 400");
  r.payload = json::Value::object();
  r.calls.clear();
  // The attempts at 2,000,000 and 2,001,000 are 899,999 and 898,999 old, so both still count. The
  // payload is back, which leaves the limit as the only reason to refuse.
  r.t = 2'000'000 + 899'999;
  handle_stalled_window(stall("editor-1"), 100'400, h);  // third within 15 minutes
  // Past the limit there is no snapshot and no recovery, just the crash report.
  EXPECT_EQ(r.calls, std::vector<std::string>{"present editor-1 unresponsive-after-react-error 400"});
  r.calls.clear();
  r.t = 2'000'000 + 900'000;  // the first attempt has expired
  // The first attempt is now exactly 900,000 old and is dropped, which leaves one and makes room
  // for this one.
  handle_stalled_window(stall("editor-1"), 100'400, h);
  EXPECT_EQ(r.calls.size(), 2u);
  const std::vector<std::string> expected = {
      "[native] [warn] [editor-1] Watchdog reporting editor stall (reason=unresponsive-after-react-error, lag_ms=400)",
      "[native] [warn] [editor-1] Auto-recovering frozen editor (reason=unresponsive-after-react-error, lag_ms=400)",
      "[native] [warn] [editor-1] Watchdog reporting editor stall (reason=unresponsive-after-react-error, lag_ms=400)",
      "[native] [warn] [editor-1] Auto-recovery unavailable: no saved editor payload",
      "[native] [warn] [editor-1] Watchdog reporting editor stall (reason=unresponsive-after-react-error, lag_ms=400)",
      "[native] [warn] [editor-1] Auto-recovery limit reached; showing crash report instead",
      "[native] [warn] [editor-1] Watchdog reporting editor stall (reason=unresponsive-after-react-error, lag_ms=400)",
      "[native] [warn] [editor-1] Auto-recovering frozen editor (reason=unresponsive-after-react-error, lag_ms=400)",
  };
  EXPECT_EQ(log_lines(), expected);
}

// Neither failure stops the handling: a report that cannot be built is replaced by its error text
// in the snapshot, and a recovery that cannot be posted falls back to the crash report.
TEST_F(WatchdogLoopTest, FailedTextAndFailedPostAndTwoStallsEachDecided) {
  Recorder r;
  r.text_ok = false;
  r.post_ok = false;
  const auto h = r.handlers();
  // The space and the dot become underscores in the snapshot label only; the recovery and the
  // crash report get the label unchanged.
  handle_stalled_window(stall("editor 1.x"), 99'000, h);  // lag −1000 is written as it is
  handle_stalled_window(stall("editor-2"), 103'000, h);
  r.t += 1;
  // The limit is shared by all windows: editor-1.x and editor-2 used both attempts, although
  // neither post succeeded, so editor-3 goes straight to the crash report.
  handle_stalled_window(stall("editor-3"), 103'000, h);
  const std::vector<std::string> expected = {
      "snapshot auto-recovery-editor_1_x-2000000 Failed to build auto-recovery report: no displays\n",
      "recover editor 1.x Demo {\"projectPath\":\"/p\"}",
      "present editor 1.x unresponsive-after-react-error -1000",
      "snapshot auto-recovery-editor-2-2000000 Failed to build auto-recovery report: no displays\n",
      "recover editor-2 Demo {\"projectPath\":\"/p\"}",
      "present editor-2 unresponsive-after-react-error 3000",
      "present editor-3 unresponsive-after-react-error 3000",
  };
  EXPECT_EQ(r.calls, expected);
}

// Plain subtraction would overflow in the first two cases, which is undefined for signed integers.
TEST(SaturatingDiff, Limits) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(saturating_diff(max, -1), max);
  EXPECT_EQ(saturating_diff(min, 1), min);
  EXPECT_EQ(saturating_diff(5, 7), -2);
  EXPECT_EQ(signed_ms(std::numeric_limits<std::uint64_t>::max()), max);
}

}  // namespace
}  // namespace fw::diagnostics
