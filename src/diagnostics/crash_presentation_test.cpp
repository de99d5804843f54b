// Presenting a crash report over a fake shell: what is written, logged, copied and asked, and what
// each answer of the alert does.
#include "diagnostics/crash_presentation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/crash_report.h"
#include "diagnostics/state_home_test_support.h"

namespace fw::diagnostics {
namespace {

namespace fs = std::filesystem;

// Stands in for the shell by recording calls instead of acting on them. The host's functions point
// back to this object, so it must outlive each host made from it and each stored answer.
struct FakeShell {
  std::vector<std::string> labels = {"main", "editor-1"};
  std::int64_t now = 1700000000000;
  bool agent = false;
  bool clipboard_ok = true;
  bool text_ok = true;
  std::vector<std::string> events;
  std::vector<RecoveryAlert> alerts;
  std::vector<std::function<void(bool)>> answers;

  CrashPresentationHost host() {
    CrashPresentationHost h;
    // Each reading moves the clock on by 1 ms, which lets a test tell the first reading from the
    // second.
    h.now_ms = [this] { return now++; };
    h.open_window_labels = [this] { return labels; };
    h.close_crash_report_windows = [this] { events.push_back("close crash report windows"); };
    h.build_report_text = [this](std::string_view t, std::string_view r,
                                 std::optional<std::int64_t> lag) -> std::expected<std::string, std::string> {
      if (!text_ok) return std::unexpected(std::string("no displays"));
      return fmt::format("report of {} ({}, {})\n", t, r, lag ? std::to_string(*lag) : "none");
    };
    // Only "editor-1" has a payload and a title; any other target takes the path where both are
    // missing.
    h.editor_payload = [](std::string_view l) -> std::optional<json::Value> {
      if (l != "editor-1") return std::nullopt;
      return json::Value{{"projectPath", "/home/u/p.framewell"}};
    };
    h.editor_title = [](std::string_view l) -> std::optional<std::string> {
      if (l != "editor-1") return std::nullopt;
      return "Demo";
    };
    h.background_agent = [this] { return agent; };
    h.copy_to_clipboard = [this](std::string_view text) {
      events.push_back(fmt::format("copy {}", text));
      return clipboard_ok;
    };
    // Keeps the answer function without calling it, as a real alert returns before the user
    // decides. A test plays the user by calling answers[i] with true or false.
    h.show_alert = [this](RecoveryAlert alert, std::function<void(bool)> answer) {
      alerts.push_back(std::move(alert));
      answers.push_back(std::move(answer));
    };
    h.restart_app = [this] { events.push_back("restart"); };
    h.exit_app = [this] { events.push_back("exit"); };
    return h;
  }
};

class CrashPresentation : public StateHomeTest {
 protected:
  // The flag belongs to the process and outlives a test, so one left set by an unanswered alert
  // would suppress the alert of the next test.
  void SetUp() override {
    StateHomeTest::SetUp();
    crash_alert_visible().store(false);
  }
  // A missing file reads as an empty string, so the comparison with the expected text is what
  // fails.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path reports() const { return root_ / "state/Framewell/Crash Reports"; }
};

TEST_F(CrashPresentation, StallReportWritesFilesLogsCopiesAndAsks) {
  FakeShell shell;
  ASSERT_TRUE(present_crash_report(shell.host(), "editor-1", "unresponsive-after-react-error", 6000));
  // Ends in the clock's first reading, taken when the label is made.
  const std::string label = "crash-report-editor-1-1700000000000";
  const fs::path snapshot = reports() / (label + ".txt");
  EXPECT_EQ(read(snapshot), "report of editor-1 (unresponsive-after-react-error, 6000)\n");
  // Parses the text of the file itself, so this checks what the next launch would find and not
  // what was held in memory.
  auto pending = read_persisted_crash_recovery(read(pending_crash_recovery_path()));
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_EQ(pending->report_label, label);
  // The creation time ends in 001 because it comes from the second reading of the clock; the label
  // took the one ending in 000. The members are compared as text, so their order counts too.
  EXPECT_EQ(json::write(pending_crash_report_json(pending->report)),
            fmt::format(R"({{"targetWindowLabel":"editor-1","reason":"unresponsive-after-react-error","lagMs":6000,)"
                        R"("reportText":"report of editor-1 (unresponsive-after-react-error, 6000)\n",)"
                        R"("reportPath":"{}","editorPayload":{{"projectPath":"/home/u/p.framewell"}},)"
                        R"("editorTitle":"Demo","createdAtMs":1700000000001}})",
                        snapshot.string()));
  // The old report windows are closed before the copy, and neither a restart nor an exit happens
  // until the alert is answered.
  EXPECT_EQ(shell.events, (std::vector<std::string>{"close crash report windows", "copy report of editor-1 (unresponsive-after-react-error, 6000)\n"}));
  ASSERT_EQ(shell.alerts.size(), 1u);
  EXPECT_EQ(shell.alerts[0].title, "Framewell Recovery");
  EXPECT_EQ(shell.alerts[0].message,
            "Framewell detected that the editor became unresponsive.\n\nWindow: editor-1\n"
            "Reason: unresponsive-after-react-error\nLag: 6000 ms\n\nA recovery report has been saved here:\n" +
                snapshot.string() +
                "\n\nReport file: saved\nClipboard: report copied\n\nRestarting Framewell will reopen the last "
                "editor in a fresh app process. Exit will close Framewell and leave the report saved.");
  // Stays set after the call returns: the alert is still open, and only its answer clears the
  // flag.
  EXPECT_TRUE(crash_alert_visible().load());
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "[native] [warn] [editor-1] Opening crash report window "
                             "(reason=unresponsive-after-react-error, lag_ms=6000)",
                             "[native] [warn] [editor-1] Opened native crash recovery fallback "
                             "(reason=unresponsive-after-react-error, lag_ms=6000)",
                         }));
  // From here the test acts as the user choosing "Restart Framewell".
  shell.answers[0](true);
  EXPECT_FALSE(crash_alert_visible().load());
  EXPECT_EQ(shell.events.back(), "restart");
  EXPECT_TRUE(fs::exists(pending_crash_recovery_path())) << "kept for the next launch";
  EXPECT_EQ(log_lines().back(), "[native] [info] [" + label + "] Restart requested from native crash recovery alert");
}

// Three ways to be suppressed: a render window with the plain label, one with a number, and the
// target itself being one. In the third round the pushed "main" is just a second copy of a
// harmless label, so the target alone decides.
TEST_F(CrashPresentation, RenderWindowSuppressesEverything) {
  for (auto [open, target] : {std::pair{"render-window", "editor-1"}, std::pair{"render-window-2", "editor-1"},
                              std::pair{"main", "render-window-1"}}) {
    FakeShell shell;
    shell.labels.push_back(open);
    EXPECT_FALSE(present_crash_report(shell.host(), target, "x", 1)) << open;
    EXPECT_TRUE(shell.events.empty()) << open;
    EXPECT_TRUE(shell.alerts.empty()) << open;
    // The log carries on through the rounds, so the last line is the one of this round. It is
    // filed under the target, not under the render window.
    EXPECT_EQ(log_lines().back(),
              fmt::format("[native] [info] [{}] Suppressed crash report while render window is active", target));
  }
  // Not even the folder for reports is created when a report is suppressed.
  EXPECT_FALSE(fs::exists(reports()));
}

TEST_F(CrashPresentation, NoLagOddLabelFailuresAndSecondReportUnderOneAlert) {
  FakeShell shell;
  shell.text_ok = false;
  shell.clipboard_ok = false;
  // The space and the dot of the target each become an underscore in the label, while the log
  // lines keep the target as given.
  ASSERT_TRUE(present_crash_report(shell.host(), "my editor.2", "auto-recovery-failed", std::nullopt));
  const std::string first = "crash-report-my_editor_2-1700000000000";
  // The text saved when the report cannot be built: a title, 25 equals signs and the builder's own
  // error.
  const std::string text = "Framewell recovery report\n=========================\n\nFailed to build report: no displays\n";
  EXPECT_EQ(read(reports() / (first + ".txt")), text);
  auto pending = read_pending_crash_recovery();
  ASSERT_TRUE(pending);
  // The record keeps the lag as absent, while the alert further down shows 0 ms.
  EXPECT_FALSE(pending->report.lag_ms);
  EXPECT_TRUE(pending->report.editor_payload.is_null());
  EXPECT_FALSE(pending->report.editor_title);
  ASSERT_EQ(shell.alerts.size(), 1u);
  EXPECT_NE(shell.alerts[0].message.find("\nLag: 0 ms\n"), std::string::npos);
  EXPECT_NE(shell.alerts[0].message.find("\nClipboard: copy failed; use the saved report file\n"), std::string::npos);

  shell.text_ok = true;
  // Moves the clock so that the second report gets a label of its own. The first alert has not
  // been answered, so its flag is still set.
  shell.now = 1700000005000;
  ASSERT_TRUE(present_crash_report(shell.host(), "editor-1", "unresponsive-after-react-error", 3000));
  const std::string second = "crash-report-editor-1-1700000005000";
  // Snapshots add up, one file for each label, but there is a single pending record and the later
  // report takes it over.
  EXPECT_TRUE(fs::exists(reports() / (first + ".txt")));
  EXPECT_TRUE(fs::exists(reports() / (second + ".txt")));
  EXPECT_EQ(read_pending_crash_recovery()->report_label, second);
  EXPECT_EQ(shell.alerts.size(), 1u);
  const auto lines = log_lines();
  // The suppression is the last line but one, because the closing "Opened native crash recovery
  // fallback" line follows it.
  EXPECT_EQ(lines[lines.size() - 2],
            "[native] [info] [" + second + "] Suppressed duplicate crash recovery alert (one already visible)");
  // Index 1 is right because neither the failed build nor the failed copy logs a line between the
  // first report's two.
  EXPECT_EQ(lines[1], "[native] [warn] [my editor.2] Opened native crash recovery fallback "
                      "(reason=auto-recovery-failed, lag_ms=0)");

  shell.answers[0](false);  // Exit in the first alert leaves the second report's file
  EXPECT_EQ(shell.events.back(), "exit");
  EXPECT_TRUE(fs::exists(pending_crash_recovery_path()));
  EXPECT_EQ(log_lines().back(), "[native] [info] [" + first + "] Exit requested from native crash recovery alert");
  // The second report never had an alert, so no stored answer exists for it and the handler is
  // called directly. With the matching label the pending file does go.
  handle_native_recovery_alert_answer(shell.host(), second, false);
  EXPECT_FALSE(fs::exists(pending_crash_recovery_path()));
}

TEST_F(CrashPresentation, BackgroundAgentWritesButNeitherCopiesNorAsks) {
  FakeShell shell;
  shell.agent = true;
  ASSERT_TRUE(present_crash_report(shell.host(), "editor-1", "r", 5));
  EXPECT_TRUE(fs::exists(pending_crash_recovery_path()));
  // The list has no copy entry, so the agent leaves the user's clipboard alone.
  EXPECT_EQ(shell.events, std::vector<std::string>{"close crash report windows"});
  EXPECT_TRUE(shell.alerts.empty());
  // The agent must not set the flag: without an alert nothing would clear it, and later alerts
  // would be held back.
  EXPECT_FALSE(crash_alert_visible().load());
  EXPECT_EQ(log_lines()[1], "[native] [warn] [crash-report-editor-1-1700000000000] Background agent saved crash "
                            "recovery without presenting a native dialog");
}

// Needs neither the state folder nor a shell, as this map lives in memory only. A label that is
// not in it gives null.
TEST(PendingCrashReportsMap, GetAnswersTheStoredRecordOrNull) {
  EXPECT_TRUE(get_pending_crash_report("crash-report-none").is_null());
  // Sets just three fields, so the JSON below also shows the defaults: an empty report text, and
  // null for the lag, path, payload and title.
  PendingCrashReport report;
  report.target_window_label = "editor-1";
  report.reason = "r";
  report.created_at_ms = 3;
  pending_crash_reports().insert("crash-report-editor-1-3", report);
  EXPECT_EQ(json::write(get_pending_crash_report("crash-report-editor-1-3")),
            R"({"targetWindowLabel":"editor-1","reason":"r","lagMs":null,"reportText":"","reportPath":null,)"
            R"("editorPayload":null,"editorTitle":null,"createdAtMs":3})");
  // The map is shared by the whole process, so removing the entry also leaves it as it was for
  // other tests.
  pending_crash_reports().remove("crash-report-editor-1-3");
  EXPECT_TRUE(get_pending_crash_report("crash-report-editor-1-3").is_null());
}

}  // namespace
}  // namespace fw::diagnostics
