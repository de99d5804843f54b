// Recovery after a restart over a fake host with a virtual clock: what the pending file leads to, when
// the crash report window opens, its address, its record and what its destruction clears.
#include "diagnostics/crash_recovery.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "diagnostics/crash_presentation.h"
#include "diagnostics/state_home_test_support.h"

namespace fw::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::int64_t kStart = 1'700'000'000'000;

struct FakeHost {
  std::int64_t now = kStart;
  bool agent = false;
  std::optional<std::string> open_error, create_error;
  std::map<std::string, std::uint64_t, std::less<>> heartbeats;
  std::vector<std::pair<std::int64_t, std::function<void()>>> timers;
  std::vector<std::string> events;  // "open editor <payload> <title>", "create <label> <url> at <t>", …
  std::map<std::string, std::function<void()>> destroyed;  // per created window
  int editors = 0;

  CrashRecoveryHost host() {
    CrashRecoveryHost h;
    h.background_agent = [this] { return agent; };
    h.open_editor = [this](json::Value payload,
                           std::optional<std::string> title) -> std::expected<std::string, std::string> {
      events.push_back(fmt::format("open editor {} {}", json::write(payload), title.value_or("(none)")));
      if (open_error) return std::unexpected(*open_error);
      const std::string label = fmt::format("editor-{}", ++editors);
      heartbeats[label] = static_cast<std::uint64_t>(now);  // the builder's registration
      return label;
    };
    h.last_heartbeat = [this](std::string_view label) -> std::optional<std::uint64_t> {
      auto it = heartbeats.find(label);
      if (it == heartbeats.end()) return std::nullopt;
      return it->second;
    };
    h.now_ms = [this] { return now; };
    h.run_after = [this](std::chrono::milliseconds delay, std::function<void()> task) {
      timers.emplace_back(now + delay.count(), std::move(task));
    };
    h.close_crash_report_windows = [this] { events.push_back("close crash report windows"); };
    h.create_window = [this](const std::string& label, const std::string& url,
                             std::function<void()> on_destroyed) -> std::expected<void, std::string> {
      events.push_back(fmt::format("create {} {} at +{}", label, url, now - kStart));
      if (create_error) return std::unexpected(*create_error);
      destroyed[label] = std::move(on_destroyed);
      return {};
    };
    h.show_and_focus = [this](const std::string& label) { events.push_back("show+focus " + label); };
    return h;
  }

  // Runs the timers due until `until` (ms after kStart) in time order; each of `beats` (ms after
  // kStart) is a heartbeat of editor-1 that lands before the timers of its moment.
  void run_until(std::int64_t until, const std::vector<std::int64_t>& beats = {}) {
    for (;;) {
      auto next = std::min_element(timers.begin(), timers.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
      if (next == timers.end() || next->first > kStart + until) break;
      now = next->first;
      for (std::int64_t beat : beats) {
        if (kStart + beat <= now) heartbeats["editor-1"] = std::max<std::uint64_t>(heartbeats["editor-1"], kStart + beat);
      }
      auto task = std::move(next->second);
      timers.erase(next);
      task();
    }
    now = std::max(now, kStart + until);
  }
  std::vector<std::string> created() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.starts_with("create ")) out.push_back(e);
    return out;
  }
};

PendingCrashReport report(json::Value payload, std::optional<std::int64_t> lag = 4200) {
  PendingCrashReport r;
  r.target_window_label = "editor-3";
  r.reason = "unresponsive-after-react-error";
  r.lag_ms = lag;
  r.report_text = "Framewell recovery report\n";
  r.editor_payload = std::move(payload);
  r.editor_title = "Demo";
  r.created_at_ms = kStart - 5000;
  return r;
}

class CrashRecovery : public StateHomeTest {
 protected:
  static void write_pending(const std::string& label, const PendingCrashReport& r) {
    persist_pending_crash_recovery({label, r});
    ASSERT_TRUE(fs::exists(pending_crash_recovery_path()));
  }
  FakeHost fake;
};

TEST_F(CrashRecovery, NoFileDoesNothing) {
  resume_pending_crash_recovery(fake.host());
  fake.run_until(20000);
  EXPECT_THAT(fake.events, IsEmpty());
  EXPECT_THAT(log_lines(), IsEmpty());
}

// A file that does not parse is reported, kept for the user, and nothing opens.
TEST_F(CrashRecovery, AnUnparsableFileIsReportedAndKept) {
  create_crash_reports_dir();
  std::ofstream(pending_crash_recovery_path()) << R"({"reportLabel": "crash-report-editor-3-1", "report": )";
  resume_pending_crash_recovery(fake.host());
  fake.run_until(20000);
  EXPECT_THAT(fake.events, IsEmpty());
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_THAT(log_lines()[0], testing::StartsWith("[native] [error] Failed to parse pending crash recovery: "));
  EXPECT_TRUE(fs::exists(pending_crash_recovery_path()));
}

// The editor comes back at once; the window waits for a heartbeat of the new page (or 15 s), and
// opens 500 ms after the poll that saw it.
TEST_F(CrashRecovery, TheWindowWaitsForTheReopenedEditorsHeartbeat) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> beats;  // ms after the start
    std::int64_t opens_at;
  };
  const Case cases[] = {
      {"first heartbeat after 2 s", {2000}, 2500},
      {"first heartbeat between polls", {2010}, 2750},
      {"no heartbeat", {}, 15000},
      {"a heartbeat in the registration's millisecond is not enough", {0}, 15000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeHost{};
    write_pending("crash-report-editor-3-7", report(json::Value{{"projectDir", "/p/demo"}}));
    resume_pending_crash_recovery(fake.host());
    EXPECT_THAT(fake.events, ElementsAre(R"(open editor {"projectDir":"/p/demo"} Demo)"));
    fake.run_until(c.opens_at - 1, c.beats);
    EXPECT_THAT(fake.created(), IsEmpty());
    EXPECT_TRUE(fs::exists(pending_crash_recovery_path()));
    fake.run_until(20000, c.beats);
    EXPECT_THAT(fake.created(),
                ElementsAre(fmt::format("create crash-report-editor-3-7 crash-report.html?target=editor-3&"
                                        "reason=unresponsive-after-react-error&lagMs=4200 at +{}",
                                        c.opens_at)));
    EXPECT_TRUE(fake.timers.empty());
    EXPECT_FALSE(fs::exists(pending_crash_recovery_path()));
  }
  EXPECT_THAT(log_lines(), testing::Contains("[native] [info] [crash-report-editor-3-7] Restoring editor after crash restart"));
  EXPECT_THAT(log_lines(), testing::Contains("[native] [info] [editor-1] Restored editor after crash restart"));
  EXPECT_THAT(log_lines(), testing::Contains("[native] [info] [crash-report-editor-3-7] Opened crash recovery WebView"));
}

TEST_F(CrashRecovery, WithoutAPayloadTheWindowOpensAfterHalfASecond) {
  write_pending("crash-report-main-9", report(nullptr, std::nullopt));
  resume_pending_crash_recovery(fake.host());
  fake.run_until(499);
  EXPECT_THAT(fake.events, IsEmpty());
  fake.run_until(20000);
  EXPECT_THAT(fake.events, ElementsAre("close crash report windows",
                                       "create crash-report-main-9 crash-report.html?target=editor-3&"
                                       "reason=unresponsive-after-react-error&lagMs=0 at +500",
                                       "show+focus crash-report-main-9"));
  EXPECT_THAT(log_lines(), ElementsAre("[native] [info] [crash-report-main-9] Restoring editor after crash restart",
                                       "[native] [error] [crash-report-main-9] Cannot restore editor after crash "
                                       "restart: no saved editor payload",
                                       "[native] [info] [crash-report-main-9] Opened crash recovery WebView"));
}

// A failed open keeps the file for the next launch; a failed window keeps it too and holds no record.
TEST_F(CrashRecovery, FailuresKeepThePendingFile) {
  write_pending("crash-report-editor-3-7", report(json::Value{{"projectDir", "/p/demo"}}));
  fake.open_error = "Failed to create editor window: no display";
  resume_pending_crash_recovery(fake.host());
  fake.run_until(20000);
  EXPECT_THAT(fake.created(), IsEmpty());
  EXPECT_EQ(log_lines().back(),
            "[native] [error] [crash-report-editor-3-7] Failed to restore editor after crash restart: Failed to create "
            "editor window: no display");
  EXPECT_TRUE(fs::exists(pending_crash_recovery_path()));

  for (const bool payload : {true, false}) {
    fake = FakeHost{};
    fake.create_error = "no display";
    write_pending("crash-report-editor-3-7", report(payload ? json::Value{{"projectDir", "/p/demo"}} : json::Value()));
    resume_pending_crash_recovery(fake.host());
    fake.run_until(20000, {1000});
    EXPECT_EQ(fake.created().size(), 1u);
    EXPECT_EQ(log_lines().back(),
              fmt::format("[native] [error] [crash-report-editor-3-7] Failed to open {}: Failed to create crash report "
                          "recovery window: no display",
                          payload ? "recovery after editor reopen" : "delayed crash recovery window"));
    EXPECT_TRUE(fs::exists(pending_crash_recovery_path()));
    EXPECT_EQ(get_pending_crash_report("crash-report-editor-3-7"), nullptr);
  }
}

// Query values are percent-encoded, so a label or a reason cannot add keys or cut the address.
TEST_F(CrashRecovery, PageAddressEncodesItsValues) {
  const std::tuple<const char*, const char*, std::optional<std::int64_t>, const char*> cases[] = {
      {"editor 3", "a&b=c", -12, "crash-report.html?target=editor%203&reason=a%26b%3Dc&lagMs=-12"},
      {"editor-3", "x#y?z/%", std::nullopt, "crash-report.html?target=editor-3&reason=x%23y%3Fz%2F%25&lagMs=0"},
      {"éditeur~._-", "", 0, "crash-report.html?target=%C3%A9diteur~._-&reason=&lagMs=0"},
  };
  for (const auto& [target, reason, lag, url] : cases) {
    PendingCrashReport r = report(nullptr, lag);
    r.target_window_label = target;
    r.reason = reason;
    EXPECT_EQ(crash_recovery_page_url(r), url);
  }
}

// While the window is open its page reads the report; once it is destroyed the record is gone and
// the report's file (if one came back meanwhile) is cleared.
TEST_F(CrashRecovery, TheWindowHoldsItsRecordUntilDestroyed) {
  const PendingCrashReport r = report(json::Value{{"projectDir", "/p/demo"}});
  auto opened = open_crash_recovery_window(fake.host(), "crash-report-editor-3-7", r);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(*opened);
  EXPECT_EQ(get_pending_crash_report("crash-report-editor-3-7"), pending_crash_report_json(r));

  write_pending("crash-report-editor-3-7", r);
  fake.destroyed.at("crash-report-editor-3-7")();
  EXPECT_EQ(get_pending_crash_report("crash-report-editor-3-7"), nullptr);
  EXPECT_FALSE(fs::exists(pending_crash_recovery_path()));
}

// In background-agent mode the window is not opened: the report is dropped and the file kept for a
// later interactive launch.
TEST_F(CrashRecovery, ABackgroundAgentShowsNoWindowAndKeepsTheFile) {
  fake.agent = true;
  write_pending("crash-report-editor-3-7", report(nullptr));
  auto opened = open_crash_recovery_window(fake.host(), "crash-report-editor-3-7", report(nullptr));
  ASSERT_TRUE(opened);
  EXPECT_FALSE(*opened);
  EXPECT_THAT(fake.events, IsEmpty());
  EXPECT_EQ(get_pending_crash_report("crash-report-editor-3-7"), nullptr);
  EXPECT_TRUE(fs::exists(pending_crash_recovery_path()));
  EXPECT_EQ(log_lines().back(), "[native] [warn] [crash-report-editor-3-7] Background agent retained crash recovery "
                                "for a later interactive launch without presenting UI");
}

}  // namespace
}  // namespace fw::diagnostics
