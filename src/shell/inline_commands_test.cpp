// The commands the router answers itself, with no editor window open and a real native log and
// crash-report folder under a private state folder.
#include "shell/inline_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "common/json.h"
#include "diagnostics/native_log.h"
#include "diagnostics/crash_records.h"
#include "shell/test_runtime.h"

namespace fw::shell {
namespace {

using diagnostics::pending_crash_recovery_path;

namespace fs = std::filesystem;

// Each test gets a fresh state folder, runtime and router, so neither log files nor recorded
// events carry over from one test to the next.
class InlineCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fw-inline-XXXXXX").string();
    // mkdtemp creates the folder and writes the final name over the X's in `pattern`, hence the
    // mutable string.
    state_ = mkdtemp(pattern.data());
    // Set before any command runs, so that the log and crash reports land in the private folder.
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    // Answers and runtime calls go into one list, which lets a test check their order relative to
    // each other.
    log_.events = &runtime_.events;
    register_inline_commands(router_);
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    std::error_code ignored;
    // The error code overload does not throw, so a failed clean-up cannot fail the test.
    fs::remove_all(state_, ignored);
  }

  // Dispatches one command from the window "main" and returns its answer as text. `arguments` must
  // be valid JSON, since the parse result is dereferenced unchecked.
  std::string call(std::string_view command, std::string_view arguments) {
    log_.answers.clear();
    Invocation invocation{std::string(command), "main", Body(*json::parse(arguments)), log_.responder()};
    EXPECT_TRUE(router_.dispatch_app_command(invocation));
    EXPECT_EQ(log_.answers.size(), 1u) << command << " answers inside the call";
    // A failed EXPECT does not stop the function, so an empty list still has to be handled before
    // back() is called.
    return log_.answers.empty() ? "no answer" : testing::describe(log_.answers.back());
  }

  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path state_;
  testing::FakeRuntime runtime_;
  // Declared after runtime_, which it takes at construction; members are initialised in
  // declaration order.
  Router router_{runtime_};
  testing::AnswerLog log_;
};

TEST_F(InlineCommands, EditorCommandsWithNoEditorOpen) {
  // Two cases show that missing keys are found before the handler runs: "editor-3" without a token
  // gets the missing key error, although the handler would have refused the closed window first.
  const struct {
    const char* command;
    const char* arguments;
    const char* answer;
  } cases[] = {
      {"mark_editor_bench_request_ready", R"({"windowLabel": "editor-01", "token": "1"})",
       "error: refusing non-editor window label 'editor-01'"},
      {"mark_editor_bench_request_ready", R"({"windowLabel": "editor-0", "token": "1"})",
       "error: refusing non-editor window label 'editor-0'"},
      {"mark_editor_bench_request_ready", R"({"windowLabel": "main", "token": "1"})",
       "error: refusing non-editor window label 'main'"},
      {"mark_editor_bench_request_ready", R"({"windowLabel": "editor-3", "token": "1"})",
       "error: editor window 'editor-3' is not open"},
      {"mark_editor_bench_request_ready", R"({"windowLabel": "editor-3"})",
       "error: command mark_editor_bench_request_ready missing required key token"},
      {"get_background_editor_capture_profile", R"({"windowLabel": "editor-2"})",
       "error: editor window 'editor-2' is not open"},
      {"get_background_editor_capture_profile", R"({})",
       "error: command get_background_editor_capture_profile missing required key windowLabel"},
      {"cancel_prepared_editor_window_park", R"({"windowLabel": "parked-editor-1", "token": "1"})",
       "error: refusing non-editor window label 'parked-editor-1'"},
      // The token is checked before the window: with no editor there is no current token.
      {"cancel_prepared_editor_window_park", R"({"windowLabel": "editor-1", "token": "1"})",
       "error: editor instance token 'editor-1' is unavailable"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.arguments), c.answer) << c.command << " " << c.arguments;
}

TEST_F(InlineCommands, ExitAfterCrashLogsClearsAnswersNullThenExitsZero) {
  const fs::path pending = pending_crash_recovery_path();
  // Pins the location under the private folder before the test writes there.
  EXPECT_EQ(pending, state_ / "Framewell" / "Crash Reports" / "pending-recovery.json");
  fs::create_directories(pending.parent_path());
  std::ofstream(pending) << R"({"reportLabel": "crash-report-editor-1-1700000000000", "report": )"
                            R"({"targetWindowLabel": "editor-1", "reason": "x", "reportText": "r", "createdAtMs": 1}})";

  EXPECT_EQ(call("exit_framewell_after_crash", "{}"), "value: null");
  // The order matters as much as the content: had the exit come first, the page might never see
  // its null.
  EXPECT_EQ(runtime_.events, (std::vector<std::string>{"answer", "exit 0"}));
  EXPECT_FALSE(fs::exists(pending));
  const std::string log = read(native_log_path());
  // Matches one whole log line with a UTC time, with or without milliseconds, since the time
  // itself varies between runs.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"((^|\n)\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?\+00:00\] \[native\] \[info\] )"
                      R"(Exit requested from crash recovery window\n)")))
      << log;
}

TEST_F(InlineCommands, ExitAfterCrashWithAnEmptyOrBrokenStore) {
  // At this point the crash report folder has not been created by the test, so a missing store
  // must not block the exit.
  EXPECT_EQ(call("exit_framewell_after_crash", "{}"), "value: null");  // nothing stored
  const fs::path pending = pending_crash_recovery_path();
  fs::create_directories(pending.parent_path());
  std::ofstream(pending) << "{not json";
  EXPECT_EQ(call("exit_framewell_after_crash", "{}"), "value: null");
  // The unparsable file yields no record, so the handler has no report label to clear and leaves
  // it in place.
  EXPECT_TRUE(fs::exists(pending)) << "an unreadable store is left for the diagnostics to report";
  // Both calls add to the same list, because call() empties the answers but not the events.
  EXPECT_EQ(runtime_.events, (std::vector<std::string>{"answer", "exit 0", "answer", "exit 0"}));
  EXPECT_NE(read(native_log_path()).find("Failed to parse pending crash recovery: "), std::string::npos);
}

}  // namespace
}  // namespace fw::shell
