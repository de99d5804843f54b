// The crash report records: the strict reader's answers and refusals, the written bytes, and the files
// of the "Crash Reports" folder.
#include "diagnostics/crash_records.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/crash_report.h"

namespace fw::diagnostics {
namespace {

namespace fs = std::filesystem;

// The payload lists `b` before `a`, while the expected text has them sorted. `extra` goes in after
// the last value, so a non-empty one has to begin with a comma.
std::string full_report(std::string_view extra = "") {
  return fmt::format(
      R"({{"targetWindowLabel": "editor-1", "reason": "r", "lagMs": 7, "reportText": "t", "reportPath": "/p/x.txt",
"editorPayload": {{"b": [1, {{"c": null}}], "a": "x"}}, "editorTitle": "Demo", "createdAtMs": 1700000000000{}}})",
      extra);
}

// Accepted and refused texts share one loop because both end as a string. An accepted row shows
// only the report, which is why the outer label is checked on its own after the loop.
TEST(ReadPersistedCrashRecovery, AnswersAndRefusals) {
  struct Case {
    std::string text;
    std::string answer;  // the report in its JSON form, or "error: …"
  };
  // Compact and in table order, with `a` before `b` because `json::Value` sorts object keys.
  const std::string full = R"({"targetWindowLabel":"editor-1","reason":"r","lagMs":7,"reportText":"t",)"
                           R"("reportPath":"/p/x.txt","editorPayload":{"a":"x","b":[1,{"c":null}]},)"
                           R"("editorTitle":"Demo","createdAtMs":1700000000000})";
  const std::string bare = R"({"targetWindowLabel":"editor-1","reason":"r","lagMs":null,"reportText":"t",)"
                           R"("reportPath":null,"editorPayload":null,"editorTitle":null,"createdAtMs":5})";
  // Columns count from 1 and mark how far the parser had read. A string or bracket ends on its own
  // last character, so `["l"]` fails at 5. A number ends only once the next character is seen: in
  // `{"reportLabel": 3,` the 3 is at 17 and the error at 18. The integer 9223372036854775808 is
  // one above the largest `int64_t`.
  const Case cases[] = {
      {R"({"reportLabel": "crash-report-editor-1-5", "report": )" + full_report() + "}", full},
      {R"( {"report": )" + full_report() + R"(, "reportLabel": "l", "more": {"x": [1, 2]}} )" + "\n", full},
      {R"({"reportLabel": "l", "report": {"targetWindowLabel": "editor-1", "reason": "r", "reportText": "t", "createdAtMs": 5}})",
       bare},
      {R"(["l", ["editor-1", "r", null, "t", null, null, null, 5]])", bare},
      {R"({"reportLabel": "l", "report": ["editor-1", "r", -20, "t", null, null, null, 5]})",
       R"({"targetWindowLabel":"editor-1","reason":"r","lagMs":-20,"reportText":"t","reportPath":null,)"
       R"("editorPayload":null,"editorTitle":null,"createdAtMs":5})"},
      {R"({"reportLabel": "l", "report": {"targetWindowLabel": "editor-1", "reason": "r", "reportText": "t"}})",
       "error: missing field `createdAtMs`: line 1, column 98"},
      {R"({"reportLabel": "l", "report": {"targetWindowLabel": "e", "reason": "r", "reportText": "t", "createdAtMs": 1.5}})",
       "error: invalid type: floating point `1.5`, expected i64: line 1, column 111"},
      {R"({"reportLabel": "l", "report": {"targetWindowLabel": "e", "reason": "r", "reportText": "t", "createdAtMs": 9223372036854775808}})",
       "error: invalid value: integer `9223372036854775808`, expected i64: line 1, column 127"},
      {"{\"reportLabel\": \"l\",\n\"report\": {\"reason\": \"r\", \"reason\": \"s\"}}",
       "error: duplicate field `reason`: line 2, column 34"},
      {R"({"reportLabel": "l"})", "error: missing field `report`: line 1, column 20"},
      {R"(["l"])", "error: invalid length 1, expected struct PersistedCrashRecovery with 2 elements: line 1, column 5"},
      {R"(["l", ["e", "r", null, "t", null, null, null]])",
       "error: invalid length 7, expected struct PendingCrashReport with 8 elements: line 1, column 45"},
      {R"("crash")", "error: invalid type: string \"crash\", expected struct PersistedCrashRecovery: line 1, column 7"},
      {R"({"reportLabel": "l", "report": 3})", "error: invalid type: integer `3`, expected struct PendingCrashReport: line 1, column 33"},
      {R"({"reportLabel": 3, "report": {}})", "error: invalid type: integer `3`, expected a string: line 1, column 18"},
  };
  for (const Case& c : cases) {
    auto read = read_persisted_crash_recovery(c.text);
    const std::string answer =
        read ? json::write(pending_crash_report_json(read->report)) : "error: " + read.error();
    EXPECT_EQ(answer, c.answer) << c.text;
  }
  auto label = read_persisted_crash_recovery(R"({"reportLabel": "crash-report-a-1", "report": )" + full_report() + "}");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->report_label, "crash-report-a-1");
  // The record itself is complete here, yet the text after it makes the whole read fail.
  auto trailing = read_persisted_crash_recovery(R"({"reportLabel": "l", "report": )" + full_report() + "} x");
  ASSERT_FALSE(trailing);
  EXPECT_NE(trailing.error().find("expected end of input"), std::string::npos) << trailing.error();
}

TEST(WritePersistedCrashRecovery, PrettyTableOrderNullsAndNoFinalLineFeed) {
  PersistedCrashRecovery recovery;
  recovery.report_label = "crash-report-editor-1-1700000000000";
  recovery.report.target_window_label = "editor-1";
  recovery.report.reason = "unresponsive-after-react-error";
  recovery.report.report_text = "Framewell recovery report\n\"a\\b\" /tmp";
  // Given as `z` then `a`, written as `a` then `z`; the empty containers stay on one line.
  recovery.report.editor_payload = json::Value{{"z", json::Value::array()}, {"a", json::Value::object()}};
  recovery.report.created_at_ms = 1700000000001;
  const std::string bytes = write_persisted_crash_recovery(recovery);
  // A raw string, so the backslash escapes in it are those of the written bytes. The three
  // optional fields left unset must appear as null.
  EXPECT_EQ(bytes, R"({
  "reportLabel": "crash-report-editor-1-1700000000000",
  "report": {
    "targetWindowLabel": "editor-1",
    "reason": "unresponsive-after-react-error",
    "lagMs": null,
    "reportText": "Framewell recovery report\n\"a\\b\" /tmp",
    "reportPath": null,
    "editorPayload": {
      "a": {},
      "z": []
    },
    "editorTitle": null,
    "createdAtMs": 1700000000001
  }
})");
  auto back = read_persisted_crash_recovery(bytes);
  ASSERT_TRUE(back) << back.error();
  // Compares bytes, as the record declares no equality operator; a field lost in reading would
  // show up here.
  EXPECT_EQ(write_persisted_crash_recovery(*back), bytes);
}

// Gives each test its own state folder by pointing `XDG_STATE_HOME` into a new temporary one. The
// variable belongs to the whole process and stays set after a test; the next `SetUp` replaces it.
class CrashReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array rather than a pointer to a literal, since `mkdtemp` writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/fw-crash-records-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  void TearDown() override {
    // Gives the owner full rights so that the removal can enter and empty the folder. This throws
    // if `state` does not exist, so a test has to create it.
    fs::permissions(root_ / "state", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }
  // A missing file reads as an empty string, so a log that was never written shows up as a failed
  // search.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Drops the file type bits. `st` starts at zero, so a path that `stat` cannot reach gives 0,
  // which no mode check here expects.
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  static PersistedCrashRecovery recovery(std::string label) {
    PersistedCrashRecovery r;
    r.report_label = std::move(label);
    r.report.target_window_label = "editor-1";
    r.report.reason = "x";
    r.report.created_at_ms = 1;
    return r;
  }
  fs::path root_;
};

TEST_F(CrashReportFiles, SnapshotAndPendingFileArePrivateAndReadBack) {
  const fs::path dir = root_ / "state/Framewell/Crash Reports";
  auto path = write_crash_report_snapshot("crash-report-my editor.1-5", "text\n");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "crash-report-my_editor_1-5.txt");
  EXPECT_EQ(read(*path), "text\n");
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(mode(*path), 0600u);

  persist_pending_crash_recovery(recovery("crash-report-a-1"));
  EXPECT_EQ(mode(pending_crash_recovery_path()), 0600u);
  EXPECT_EQ(read(pending_crash_recovery_path()), write_persisted_crash_recovery(recovery("crash-report-a-1")));
  auto back = read_pending_crash_recovery();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->report_label, "crash-report-a-1");
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "no temporary left: " << entry.path();
  }
}

TEST_F(CrashReportFiles, ClearOnlyTheOwnReportAndLeaveAnUnreadableFile) {
  persist_pending_crash_recovery(recovery("crash-report-a-1"));
  clear_pending_crash_recovery("crash-report-b-2");
  EXPECT_TRUE(fs::exists(pending_crash_recovery_path()));
  clear_pending_crash_recovery("crash-report-a-1");
  EXPECT_FALSE(fs::exists(pending_crash_recovery_path()));

  // The label matches but the empty report does not parse, so clearing has to leave the file. The
  // temporary stream closes at the end of the statement, before the file is read.
  std::ofstream(pending_crash_recovery_path()) << R"({"reportLabel": "crash-report-a-1", "report": {}})";
  clear_pending_crash_recovery("crash-report-a-1");
  EXPECT_TRUE(fs::exists(pending_crash_recovery_path()));
  EXPECT_FALSE(read_pending_crash_recovery());
  // The line comes from the read, as clearing logs nothing. Column 48 is the closing brace of the
  // empty report.
  const std::string log = read(root_ / "state/Framewell/framewell-native.log");
  EXPECT_NE(log.find("[native] [error] Failed to parse pending crash recovery: missing field `targetWindowLabel`: "
                     "line 1, column 48\n"),
            std::string::npos)
      << log;
}

TEST_F(CrashReportFiles, FolderThatCannotBeMadeGivesNoSnapshotAndALoggedPersistFailure) {
  fs::create_directories(root_ / "state/Framewell");
  // A plain file takes the folder's name: `mkdir` answers `EEXIST` and the folder check after it
  // refuses. The parent is created first, or the stream could not write.
  std::ofstream(root_ / "state/Framewell/Crash Reports") << "a file in the way";
  EXPECT_FALSE(write_crash_report_snapshot("crash-report-a-1", "t"));
  persist_pending_crash_recovery(recovery("crash-report-a-1"));
  // Only the persist call logs this; the snapshot gives up on the folder silently. The search
  // stops before the cause, which holds the temporary path.
  EXPECT_NE(read(root_ / "state/Framewell/framewell-native.log")
                .find("[native] [error] [crash-report-a-1] Failed to create pending crash recovery dir: "),
            std::string::npos);
}

}  // namespace
}  // namespace fw::diagnostics
