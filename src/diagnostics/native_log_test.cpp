/*
 * Checks the native log through its public functions: path, privacy, line layout, ring, concurrent
 * writing and the marking of editors. The fixture points the environment at a temporary folder,
 * and since the path is recomputed on every call, that is enough to redirect the file. The ring
 * and the watchdog state are shared by the whole process, so tests look only at the newest ring
 * entries or fill the ring completely, and the watchdog test clears its windows before and after.
 */
#include "diagnostics/native_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "common/time.h"
#include "diagnostics/recent_log.h"
#include "diagnostics/watchdog_state.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

class NativeLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fw-native-log-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path log_path() const { return root_ / "state/Framewell/framewell-native.log"; }
  // A missing file reads as an empty string, so a test that expects text fails at its comparison.
  std::string log_text() const {
    std::ifstream in(log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_;
};

TEST_F(NativeLogTest, PathLiesInStateFolder) { EXPECT_EQ(native_log_path(), log_path()); }

// The log is the user's alone: a new folder and file, and ones an older run left wider.
TEST_F(NativeLogTest, FolderAndFileArePrivate) {
  // Masks the status down to the permission bits, so the result compares directly with an octal
  // mode.
  const auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions() & fs::perms::mask); };
  write_native_log_line("info", std::nullopt, "fresh");
  EXPECT_EQ(mode(log_path().parent_path()), 0700u);
  EXPECT_EQ(mode(log_path()), 0600u);

  ::setenv("XDG_STATE_HOME", (root_ / "older").c_str(), 1);
  // The changed variable gives a path that differs from the remembered one, so the privacy step
  // runs again for this folder.
  const fs::path older = root_ / "older/Framewell/framewell-native.log";
  fs::create_directories(older.parent_path());
  std::ofstream(older) << "old\n";
  // Set explicitly, because the modes of newly created files depend on the umask.
  fs::permissions(older.parent_path(), fs::perms(0755));
  fs::permissions(older, fs::perms(0644));
  write_native_log_line("info", std::nullopt, "again");
  EXPECT_EQ(mode(older.parent_path()), 0700u);
  EXPECT_EQ(mode(older), 0600u);
}

TEST_F(NativeLogTest, TimestampIsRfc3339UtcWithOptionalMilliseconds) {
  EXPECT_EQ(format_log_timestamp(1'797'257'644'000), "2026-12-14T14:14:04+00:00");
  EXPECT_EQ(format_log_timestamp(1'797'257'644'123), "2026-12-14T14:14:04.123+00:00");
  // The first millisecond of the year 10000, just past the range of the text form, so the plain
  // number comes back.
  EXPECT_EQ(format_log_timestamp(253'402'300'800'000), "253402300800000");
}

// One blank between the level and the message; a label sits in brackets between them; a message
// with line feeds is written unchanged; the ring entry carries the same time as the line.
TEST_F(NativeLogTest, LinesHaveTheFixedLayout) {
  write_log_line(kCoreLogSource, "info", std::nullopt, "no label");
  write_log_line("browser", "warn", "main", "with label");
  write_native_log_line("error", std::nullopt, "two\nlines");

  // The milliseconds are optional because the real clock can hit a whole second.
  const std::string ts = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?\+00:00)";
  const std::regex expected("\\[" + ts + "\\] \\[core\\] \\[info\\] no label\n" +
                            "\\[" + ts + "\\] \\[browser\\] \\[warn\\] \\[main\\] with label\n" +
                            "\\[" + ts + "\\] \\[native\\] \\[error\\] two\nlines\n");
  // regex_match has to cover the whole file, so an extra or missing line fails too.
  EXPECT_TRUE(std::regex_match(log_text(), expected)) << log_text();

  auto entries = diagnostics::recent_log_entries();
  // At least three, not exactly: earlier tests in the same process may have left entries.
  ASSERT_GE(entries.size(), 3u);
  const auto& last = entries.back();
  EXPECT_EQ(last.source, "native");
  EXPECT_EQ(last.message, "two\nlines");
  EXPECT_EQ(entries[entries.size() - 2].window_label, "main");
  std::string text = log_text();
  // Finds the only "[native]" line and steps back to the line feed before it, which gives the
  // start of the third line. Its timestamp must equal the one made from the ring entry's time.
  std::string third_line = text.substr(text.rfind('\n', text.find("] [native]")) + 1);
  EXPECT_TRUE(third_line.starts_with("[" + format_log_timestamp(static_cast<std::int64_t>(last.time_ms)) + "] [native]"))
      << third_line;
}

TEST_F(NativeLogTest, RingKeepsTheLatest500) {
  // One more than the capacity, so "entry 1" falls out and "entry 2" becomes the oldest. Whatever
  // earlier tests left in the ring is pushed out as well.
  for (int i = 1; i <= 501; ++i) write_log_line("test", "info", std::nullopt, fmt::format("entry {}", i));
  auto entries = diagnostics::recent_log_entries();
  ASSERT_EQ(entries.size(), 500u);
  EXPECT_EQ(entries.front().message, "entry 2");
  EXPECT_EQ(entries.back().message, "entry 501");
}

TEST_F(NativeLogTest, RingKeepsEntryWhenFileCannotBeWritten) {
  // A plain file takes the place of the state folder, so creating the log folder and opening the
  // file both fail. The call must still return normally and keep its ring entry.
  std::ofstream(root_ / "state") << "a file where the folder should be";
  write_log_line(kCoreLogSource, "warn", std::nullopt, "only in the ring");
  EXPECT_EQ(diagnostics::recent_log_entries().back().message, "only in the ring");
  EXPECT_FALSE(fs::exists(log_path()));
}

// Concurrent writers each land whole lines: nothing is torn or interleaved.
TEST_F(NativeLogTest, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 8, kLines = 200;
  // Long enough that a line broken into by another thread would no longer match the shape below.
  const std::string padding(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run. The other captures
    // outlive the threads, which are joined before the function ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        write_log_line("test", "info", std::nullopt, fmt::format("t{} i{} {}", t, i, padding));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::istringstream in(log_text());
  std::set<std::string> seen;
  std::string line;
  const std::regex shape(R"(\[[^\]]+\] \[test\] \[info\] (t\d i\d+) x{300})");
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    // A failed insert means a line was written twice; the final count of 8 * 200 = 1600 shows that
    // none was lost.
    EXPECT_TRUE(seen.insert(m[1]).second) << m[1];
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

// Fatal lines of the core mark watched editors, never render windows or other kinds.
TEST_F(NativeLogTest, FatalCoreLinesMarkWatchedEditors) {
  auto& state = diagnostics::watchdog_state();
  state.with_windows([](auto& windows) {
    windows.clear();
    // render-window-2 carries the kind "editor" on purpose: the kind alone must not be enough to
    // get a mark. The settings window covers a different kind.
    for (auto [label, kind] : {std::pair{"editor-1", "editor"}, {"render-window-2", "editor"},
                               {"settings", "settings"}}) {
      windows[label] = diagnostics::WatchdogWindowState{label, kind, std::nullopt, std::nullopt};
    }
  });
  // Returns a copy of the reason, so nothing refers into the map after with_windows has ended.
  auto reason_of = [&](const std::string& label) {
    return state.with_windows([&](auto& windows) { return windows.at(label).last_error_reason; });
  };

  struct Case {
    const char* source;
    const char* level;
    std::optional<std::string> editor_reason;
  };
  const Case cases[] = {
      {"core", "info", std::nullopt},
      {"core", "warn", std::nullopt},
      {"native", "error", std::nullopt},
      {"browser", "panic", std::nullopt},
      {"core", "error", "core-error"},
      {"core", "panic", "core-panic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.source, c.level));
    // Clears the marks between cases, so a reason found afterwards can only come from the line
    // just written.
    state.with_windows([](auto& windows) {
      for (auto& [label, w] : windows) w.last_error_reason.reset(), w.last_error_ms.reset();
    });
    const std::uint64_t before = time::now_unix_ms();
    write_log_line(c.source, c.level, std::nullopt, "message");
    EXPECT_EQ(reason_of("editor-1"), c.editor_reason);
    EXPECT_EQ(reason_of("render-window-2"), std::nullopt);
    EXPECT_EQ(reason_of("settings"), std::nullopt);
    if (c.editor_reason) {
      auto ms = state.with_windows([](auto& w) { return w.at("editor-1").last_error_ms; });
      ASSERT_TRUE(ms);
      // Greater or equal, since the mark may fall in the same millisecond.
      EXPECT_GE(*ms, before);
    }
  }
  state.with_windows([](auto& windows) { windows.clear(); });
}

}  // namespace
}  // namespace fw
