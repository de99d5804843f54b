// The watchdog registry's writers: which fields each one changes, the fatal reasons, and the lines
// the page commands log.
#include "diagnostics/watchdog_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "diagnostics/native_log.h"
#include "diagnostics/state_home_test_support.h"

namespace fw::diagnostics {
namespace {

namespace fs = std::filesystem;
using Entry = WatchdogWindowState;

// watchdog_state() gives these tests and the free functions they call the same registry, so
// entries left by one test would be seen by the next. The fixture therefore empties it on both
// sides of a test.
class WatchdogTest : public StateHomeTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so both clears run while its state is
    // in place.
    StateHomeTest::SetUp();
    watchdog_state().with_windows([](auto& w) { w.clear(); });
  }
  void TearDown() override {
    watchdog_state().with_windows([](auto& w) { w.clear(); });
    StateHomeTest::TearDown();
  }
  static std::optional<Entry> entry(const std::string& label) {
    // Copies the entry out inside the callback, so the caller holds a snapshot that later writes
    // do not change, and no reference into the map leaves with_windows.
    return watchdog_state().with_windows([&](auto& w) -> std::optional<Entry> {
      auto it = w.find(label);
      return it == w.end() ? std::nullopt : std::optional<Entry>(it->second);
    });
  }
};

// A "main" entry with each field that expect_same compares filled in. The four times differ from
// one another and from kNow, so a writer that touches a time it should leave alone is noticed.
Entry existing() {
  Entry e;
  e.label = "editor-1";
  e.kind = "main";
  e.url = "fw://old";
  e.title = "Old";
  e.registered_ms = 100;
  e.last_heartbeat_ms = 200;
  e.last_error_ms = 150;
  e.last_error_reason = "react-error";
  e.last_stall_report_ms = 180;
  return e;
}

// Compares field by field, so a failure names the field that differs. A field added to the entry
// is not covered until it gets a line here and a value in existing().
void expect_same(const Entry& a, const Entry& b) {
  EXPECT_EQ(a.label, b.label);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.url, b.url);
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.registered_ms, b.registered_ms);
  EXPECT_EQ(a.last_heartbeat_ms, b.last_heartbeat_ms);
  EXPECT_EQ(a.last_error_ms, b.last_error_ms);
  EXPECT_EQ(a.last_error_reason, b.last_error_reason);
  EXPECT_EQ(a.last_stall_report_ms, b.last_stall_report_ms);
}

// Must stay above 6000: the simulated stall expects kNow - 6000, here 4000, and the subtraction is
// unsigned.
constexpr std::uint64_t kNow = 10000;

// Each writer on an existing entry and on a new label, at kNow: the fields it changes.
TEST_F(WatchdogTest, EachWriterChangesItsFieldsOnly) {
  // The two callbacks edit the expected entry, not the registry. They apply just the changes the
  // writer should make, so a field they do not mention is checked to be untouched.
  struct Case {
    const char* writer;
    std::function<void(std::string_view label)> write;
    std::function<void(Entry&)> on_existing;     // from existing()
    std::optional<std::function<void(Entry&)>> on_new;  // from a blank entry of the label; none: no entry
  };
  auto& state = watchdog_state();
  // A heartbeat or registration without a url clears the stored one, while a heartbeat without a
  // title keeps "Old". registered_ms is set only when an entry is created, so it stays 100 on the
  // existing one.
  const Case cases[] = {
      {"heartbeat with url and title",
       [&](auto l) { state.heartbeat(l, "editor", "fw://new", "New", kNow); },
       [](Entry& e) { e.kind = "editor", e.url = "fw://new", e.title = "New", e.last_heartbeat_ms = kNow; },
       [](Entry& e) { e.kind = "editor", e.url = "fw://new", e.title = "New", e.registered_ms = e.last_heartbeat_ms = kNow; }},
      {"heartbeat without url or title",
       [&](auto l) { state.heartbeat(l, "main", std::nullopt, std::nullopt, kNow); },
       [](Entry& e) { e.url.reset(), e.last_heartbeat_ms = kNow; },
       [](Entry& e) { e.kind = "main", e.registered_ms = e.last_heartbeat_ms = kNow; }},
      {"heartbeat of kind render", [&](auto l) { state.heartbeat(l, "render", "fw://r", "R", kNow); },
       [](Entry&) {}, std::nullopt},
      {"fatal note", [&](auto l) { state.note_error(l, "browser-error", kNow); },
       [](Entry& e) { e.kind = "editor", e.last_error_ms = kNow, e.last_error_reason = "browser-error"; },
       [](Entry& e) {
         // A fatal note on an unknown label creates the entry, with registration and heartbeat
         // both set to the time of the error.
         e.kind = "editor", e.registered_ms = e.last_heartbeat_ms = kNow, e.last_error_ms = kNow;
         e.last_error_reason = "browser-error";
       }},
      {"simulated stall", [&](auto l) { state.simulate_stall(l, kNow); },
       [](Entry& e) {
         // The heartbeat is moved back to 10000 - 6000 = 4000, and the earlier stall report time
         // of 180 is wiped.
         e.kind = "editor", e.last_heartbeat_ms = kNow - 6000, e.last_error_ms = kNow;
         e.last_error_reason = "manual-watchdog-test", e.last_stall_report_ms = 0;
       },
       [](Entry& e) {
         // Only the heartbeat is moved back, so the new entry's heartbeat (4000) is older than its
         // registration (10000).
         e.kind = "editor", e.registered_ms = kNow, e.last_heartbeat_ms = kNow - 6000, e.last_error_ms = kNow;
         e.last_error_reason = "manual-watchdog-test";
       }},
      {"editor registration", [&](auto l) { state.register_editor(l, std::nullopt, "Ed", kNow); },
       [](Entry& e) { e.kind = "editor", e.url.reset(), e.title = "Ed", e.last_heartbeat_ms = kNow; },
       [](Entry& e) { e.kind = "editor", e.title = "Ed", e.registered_ms = e.last_heartbeat_ms = kNow; }},
      {"logger mark", [&](auto) { state.mark_editors("core-panic", kNow); },
       [](Entry&) {},  // the existing entry's kind is "main": not marked
       std::nullopt},
      {"watchdog reset", [&](auto) { state.reset_heartbeats(kNow); },
       [](Entry& e) { e.last_heartbeat_ms = kNow; }, std::nullopt},
      {"watchdog report", [&](auto l) { state.mark_reported(l, kNow); },
       [](Entry& e) { e.last_stall_report_ms = kNow; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    // Seeding again for each row drops the "editor-9" that an earlier row may have created.
    state.with_windows([](auto& w) { w.clear(), w.emplace("editor-1", existing()); });
    c.write("editor-1");
    Entry want = existing();
    c.on_existing(want);
    expect_same(*entry("editor-1"), want);

    // "editor-1" is still stored during this second write. The logger mark and the reset take no
    // label, so they run over the whole map again and must not add "editor-9".
    c.write("editor-9");
    // A row without on_new expects the unknown label to stay out of the registry.
    if (!c.on_new) {
      EXPECT_FALSE(entry("editor-9").has_value());
      continue;
    }
    Entry blank;
    // Only the label is preset, so on_new has to list whatever else a fresh entry receives.
    blank.label = "editor-9";
    (*c.on_new)(blank);
    ASSERT_TRUE(entry("editor-9").has_value());
    expect_same(*entry("editor-9"), blank);
  }
}

TEST_F(WatchdogTest, RenderWindowsAreNeverStored) {
  auto& state = watchdog_state();
  // The label decides here, not the kind: "editor" is passed for a render window and still nothing
  // is stored. These three writers drop the call silently, whereas the stall command returns an
  // error.
  state.heartbeat("render-window-1", "editor", std::nullopt, std::nullopt, 5);
  state.note_error("render-window-1", "react-error", 5);
  state.register_editor("render-window", std::nullopt, std::nullopt, 5);
  EXPECT_TRUE(state.with_windows([](auto& w) { return w.empty(); }));
  EXPECT_EQ(simulate_watchdog_stall("render-window-2", 5).error(), "Refusing to simulate watchdog stall for a render window");
  // "render-windo" is too short to be one.
  EXPECT_FALSE(is_render_window_label("render-windo"));
  EXPECT_TRUE(simulate_watchdog_stall("render-windo", 7000).has_value());
  // 7000 - 6000 = 1000, so the stall really was stored under the label that just misses the
  // prefix.
  EXPECT_EQ(entry("render-windo")->last_heartbeat_ms, 1000u);
}

TEST_F(WatchdogTest, AFatalNoteTurnsAMainEntryIntoAnEditorUntilItsNextHeartbeat) {
  record_watchdog_heartbeat("w", "main", std::nullopt, std::nullopt, 1);
  note_watchdog_error("w", "react-error", 2);
  EXPECT_EQ(entry("w")->kind, "editor");
  // The heartbeat's kind replaces the stored one, but the error reason survives it.
  record_watchdog_heartbeat("w", "main", std::nullopt, std::nullopt, 3);
  EXPECT_EQ(entry("w")->kind, "main");
  EXPECT_EQ(entry("w")->last_error_reason, "react-error");
}

TEST_F(WatchdogTest, TheCoreLoggersMarksAreFatalReasons) {
  const struct {
    const char* reason;
    // The match is exact: a capital letter, a space at either end or an underscore for the hyphen
    // makes a reason non-fatal.
    bool fatal;
  } cases[] = {
      {"core-error", true}, {"core-panic", true}, {"react-error", true}, {"browser-error", true},
      {"webgl-context-lost", true}, {"unhandled-rejection", true}, {"webgpu-context-lost", true},
      {"manual-watchdog-test", true}, {"React-error", false}, {" react-error", false}, {"react-error ", false},
      {"react_error", false}, {"core-warn", false}, {"native-error", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_fatal_watchdog_reason(c.reason), c.fatal) << c.reason;

  // One core panic marks every editor entry with one reason and time.
  record_watchdog_heartbeat("editor-1", "editor", std::nullopt, std::nullopt, 1);
  record_watchdog_heartbeat("editor-2", "editor", std::nullopt, std::nullopt, 1);
  record_watchdog_heartbeat("settings", "main", std::nullopt, std::nullopt, 1);
  // Writing the log line is enough to mark the editors: the core source with level "panic" becomes
  // the reason "core-panic". "settings" is passed over because its kind is "main".
  write_log_line(kCoreLogSource, "panic", std::nullopt, "boom");
  const auto one = entry("editor-1"), two = entry("editor-2");
  EXPECT_EQ(one->last_error_reason, "core-panic");
  EXPECT_TRUE(is_fatal_watchdog_reason(*one->last_error_reason));
  EXPECT_EQ(one->last_error_ms, two->last_error_ms);
  EXPECT_FALSE(entry("settings")->last_error_ms.has_value());
  // Neither a core warning nor an error from another source may mark, so the error time must
  // remain that of the panic.
  write_log_line(kCoreLogSource, "warn", std::nullopt, "careful");
  write_log_line("native", "error", std::nullopt, "native");
  EXPECT_EQ(entry("editor-1")->last_error_ms, one->last_error_ms);
}

TEST_F(WatchdogTest, TheCommandsLogTheirLines) {
  note_watchdog_error("editor-1", "react_error", 1);
  EXPECT_FALSE(entry("editor-1").has_value());
  note_watchdog_error("editor-1", "webgl-context-lost", 2);
  // A render window's note is logged as marked although no entry is stored for it, as the last
  // check shows.
  note_watchdog_error("render-window-3", "browser-error", 3);
  ASSERT_TRUE(simulate_watchdog_stall("editor-2", 9000).has_value());
  unregister_crash_watchdog("never-seen");
  // The whole log is compared in order. Five calls give four lines, because unregistering an
  // unknown label writes none.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "[native] [info] [editor-1] Ignored non-fatal watchdog authorization request (reason=react_error)",
                             "[native] [info] [editor-1] Marked watchdog error (reason=webgl-context-lost)",
                             "[native] [info] [render-window-3] Marked watchdog error (reason=browser-error)",
                             "[native] [warn] [editor-2] Manual watchdog stall test requested",
                         }));
  EXPECT_FALSE(entry("render-window-3").has_value());
}

}  // namespace
}  // namespace fw::diagnostics
