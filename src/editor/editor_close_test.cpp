/*
 * Checks how closing an editor is requested or refused, and how project requests are read, with a
 * fake shell in place of real windows. The close fixture builds a foreground editor-1 and a
 * background editor-2, then judges each call by its error text and by the close lines in the
 * shell's log. The guard tests also steer recording state that is global to the process. The
 * project tests need no editor system: they parse JSON arguments, and the path tests work on real
 * directories and symlinks below the temp folder.
 */
#include "editor/editor_close.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/editor_window_build.h"
#include "editor/fake_editor_shell.h"
#include "recording/neighbour_state.h"

namespace fw::editor {
namespace {

namespace fs = std::filesystem;
using json::Value;

// The tail of the guard's error text; the tests put "editor '<label>' " in front of it.
const std::string kRecorded = "is being recorded or finalized; call editor_recording_stop before closing it";

class CloseEditor : public testing::Test {
 protected:
  void SetUp() override {
    shell.add_window("main");
    build("editor-1", Value::object(), 1);
    build("editor-2", Value{{"backgroundOnly", true}}, 2);
  }
  // The recording state is global, so a flag or source left set here would make closes in later
  // tests fail.
  void TearDown() override {
    recording::set_active_editor_recording_label_source(nullptr);
    recording::EDITOR_RECORDING_ACTIVE = false;
    recording::EDITOR_RECORDING_FINALIZING = false;
  }
  // The token equals the number in the label, as it does for a window opened from a payload.
  // ASSERT_TRUE leaves only this helper, so SetUp goes on after a failed build.
  void build(const char* label, Value payload, EditorInstanceToken token) {
    ASSERT_TRUE(build_editor_window(system, EditorBuild{label, std::move(payload), std::nullopt, std::nullopt, token, false}));
  }
  // The close requests that reached the shell.
  std::vector<std::string> closes() {
    std::vector<std::string> seen;
    // "close " is six characters long, so "close editor-1" yields "editor-1".
    for (const auto& line : shell.log)
      if (line.starts_with("close ")) seen.push_back(line.substr(6));
    return seen;
  }

  FakeEditorShell shell;
  // Declared after the shell it refers to, so it is built later and destroyed earlier.
  EditorSystem system{shell};
};

TEST_F(CloseEditor, AnOpenEditorGetsACloseRequest) {
  EXPECT_TRUE(close_editor(system, "editor-1"));
  EXPECT_EQ(closes(), std::vector<std::string>{"editor-1"});
  EXPECT_EQ(shell.events.size(), 1u);  // the handshake started; the window goes later
  EXPECT_TRUE(shell.windows.contains("editor-1"));
}

TEST_F(CloseEditor, LabelsThatAreNotOpenEditors) {
  // editor-7 has a valid form but no window, so its error names the parked label that was looked
  // for as well. editor-01 fails on its form: the leading zero makes it no editor label.
  const std::pair<const char*, std::string> cases[] = {
      {"editor-7", "parked editor window 'parked-editor-7' is not open"},
      {"parked-editor-1", "parked editor window 'parked-editor-1' is not open"},
      {"main", "refusing non-editor window label 'main'"},
      {"editor-01", "refusing non-editor window label 'editor-01'"},
  };
  for (const auto& [label, error] : cases) {
    auto closed = close_editor(system, label);
    ASSERT_FALSE(closed) << label;
    EXPECT_EQ(closed.error(), error);
  }
  // A refused label must not reach the shell at all.
  EXPECT_TRUE(closes().empty());
}

TEST_F(CloseEditor, TheRecordingGuard) {
  // The slot's owner is refused, whatever its kind; others close.
  recording::set_active_editor_recording_label_source([] { return std::optional<std::string>("editor-1"); });
  // editor-1 is a foreground editor, so this refusal comes from owning the slot and not from being
  // in the background.
  EXPECT_EQ(close_editor(system, "editor-1").error(), "editor 'editor-1' " + kRecorded);
  EXPECT_TRUE(close_editor(system, "editor-2"));
  // Running or finalizing without a named owner: background editors are refused.
  recording::set_active_editor_recording_label_source(nullptr);
  // Each flag is set alone and cleared again, which shows that either one is enough for the
  // refusal.
  for (auto* flag : {&recording::EDITOR_RECORDING_ACTIVE, &recording::EDITOR_RECORDING_FINALIZING}) {
    *flag = true;
    EXPECT_EQ(close_editor(system, "editor-2").error(), "editor 'editor-2' " + kRecorded);
    *flag = false;
  }
  recording::EDITOR_RECORDING_ACTIVE = true;
  // Without a named owner a running recording does not hold back a foreground editor.
  EXPECT_TRUE(close_editor(system, "editor-1"));
  // The guard comes before the label's form.
  recording::set_active_editor_recording_label_source([] { return std::optional<std::string>("main"); });
  // Without the guard, "main" would get the "refusing non-editor window label" error instead.
  EXPECT_EQ(close_editor(system, "main").error(), "editor 'main' " + kRecorded);
  // The two accepted closes in call order; the refused calls in between left no line in the log.
  EXPECT_EQ(closes(), (std::vector<std::string>{"editor-2", "editor-1"}));
}

TEST(ProjectRequests, StringArguments) {
  // The same text serves both functions: they check only that the argument is a string, so
  // "editor-3" passes as a project path here. The form of the path is the matter of
  // validate_project_open_path.
  const Value text = "editor-3", number = 3;
  EXPECT_EQ(*require_project_close_editor_window(&text), "editor-3");
  EXPECT_EQ(require_project_close_editor_window(&number).error(), "project-close requires a string editorWindow");
  EXPECT_EQ(require_project_close_editor_window(nullptr).error(), "project-close requires a string editorWindow");
  EXPECT_EQ(require_project_open_path(&number).error(), "project-open requires a string projectPath");
  EXPECT_EQ(*require_project_open_path(&text), "editor-3");
}

TEST(ProjectRequests, CaptureDisplayIds) {
  // An argument that is absent is valid and means no display was chosen; a JSON null, in the list
  // below, is an error.
  EXPECT_EQ(*parse_project_open_capture_display_id(nullptr), std::nullopt);
  // 4294967295 is 2^32 - 1, the largest unsigned 32-bit number. One more is refused below instead
  // of wrapping to 0.
  const Value largest = *json::parse("4294967295");
  EXPECT_EQ(*parse_project_open_capture_display_id(&largest), 4294967295u);
  // 1e3 is refused although its value is whole, and "1" in quotes is a string, not a number.
  for (const char* text : {"0", "-1", "4294967296", "1.5", "1e3", "\"1\"", "true", "null", "[1]", "{}"}) {
    const Value value = *json::parse(text);
    auto id = parse_project_open_capture_display_id(&value);
    ASSERT_FALSE(id) << text;
    EXPECT_EQ(id.error(), "project-open captureDisplayId must be a positive native CG display id");
  }
}

TEST(ProjectRequests, AnyNonMainWindow) {
  EXPECT_FALSE(any_non_main_window({}));
  EXPECT_FALSE(any_non_main_window({"main"}));
  // "Main" counts as another window because labels are compared by case.
  for (const char* other : {"settings", "editor-1", "parked-editor-2", "Main"})
    EXPECT_TRUE(any_non_main_window({"main", other})) << other;
}

class ProjectPath : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs that go on at the same time out of each other's folders; a
    // leftover from an earlier run with the same id is removed first.
    root = fs::temp_directory_path() / fmt::format("fw-project-path-{}", ::getpid());
    fs::remove_all(root);
    fs::create_directories(root / "Demo.framewell");
    fs::create_directories(root / "plain");
    std::ofstream(root / "File.framewell") << "x";
    // Link has the right name but a target without the suffix; Alias leads to a real project.
    // Together they show that both the given name and the resolved one count.
    fs::create_symlink(root / "plain", root / "Link.framewell");
    fs::create_symlink(root / "Demo.framewell", root / "Alias.framewell");
  }
  // remove_all deletes a symlink itself and does not follow it.
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(ProjectPath, Validation) {
  const std::string demo = (root / "Demo.framewell").string();
  // The result is the resolved path: the trailing slash goes, and the alias comes back as its
  // target.
  EXPECT_EQ(*validate_project_open_path(demo), demo);
  EXPECT_EQ(*validate_project_open_path(demo + "/"), demo);
  EXPECT_EQ(*validate_project_open_path((root / "Alias.framewell").string()), demo);
  const std::string missing = (root / "Gone.framewell").string();
  // The errors show the order of the checks: absolute path, then name, then existence, then
  // directory, then the resolved name. Demo.Framewell does not exist as spelled here, yet the name
  // error wins. ".framewell" alone is refused because nothing stands before the suffix, and "/.."
  // because the last part is no project name.
  const std::pair<std::string, std::string> cases[] = {
      {"", "projectPath must be an absolute path"},
      {"Demo.framewell", "projectPath must be an absolute path"},
      {(root / ".framewell").string(), "projectPath must name a .framewell directory"},
      {(root / "Demo.Framewell").string(), "projectPath must name a .framewell directory"},
      {demo + ".zip", "projectPath must name a .framewell directory"},
      {demo + "/..", "projectPath must name a .framewell directory"},
      {missing, "projectPath does not exist or cannot be resolved (" + missing + "): No such file or directory"},
      {(root / "File.framewell").string(), "projectPath is not a directory: " + (root / "File.framewell").string()},
      {(root / "Link.framewell").string(),
       "canonical projectPath must name a .framewell directory: " + (root / "plain").string()},
  };
  for (const auto& [path, error] : cases) {
    auto valid = validate_project_open_path(path);
    ASSERT_FALSE(valid) << path;
    EXPECT_EQ(valid.error(), error);
  }
}

}  // namespace
}  // namespace fw::editor
