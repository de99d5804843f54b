// "project-open" and "project-close" over the scripted shells: the order of the checks and their
// texts, nothing opened by a refusal, the readiness wait and attestation of a background open with
// the close that follows their failure, and the labels a close accepts.
#include "editor/project_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "editor/bench_sync.h"
#include "editor/fake_background_shell.h"
#include "editor/fake_editor_shell.h"
#include "recording/neighbour_state.h"

namespace fw::editor {
namespace {

namespace fs = std::filesystem;
using json::Value;

Value parse(const std::string& text) { return *json::parse(text); }

// A folder of its own under the system's temporary folder, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "fw-project-XXXXXX").string();
    root_ = fs::canonical(::mkdtemp(pattern.data()));
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

class ProjectCommands : public testing::Test {
 protected:
  void SetUp() override {
    shell.add_window("main");
    system.background.shell = &native;
    native.monitors = {{"screen", 0, 0, 2880, 1800, 1}};
    fs::create_directories(bundle);
    fs::create_directories(scratch.root() / "Other.dir");
    fs::create_symlink(bundle, scratch.root() / "Linked.framewell");
    fs::create_symlink(scratch.root() / "Other.dir", scratch.root() / "Misnamed.framewell");
    library.load_project_bundle = [this](const std::string& folder) -> std::expected<Value, std::string> {
      loaded.push_back(folder);
      return Value{{"kind", "recording"}, {"filePath", folder + "/recording/recording.mp4"}};
    };
    library.inline_screenshot_data_url = [](const Value&) -> std::expected<std::string, std::string> { return "data:"; };
  }
  // The editors' destruction clears the process-wide records they joined (the tray's names).
  void TearDown() override {
    recording::EDITOR_RECORDING_ACTIVE = false;
    for (const auto& label : editors()) shell.destroy(label);
  }

  // Starts an open; the answer lands in `answer` once the shell has run what the open queued.
  void start(const Value& args) {
    answer.reset();
    project_open(system, services, args, [this](ProjectAnswer got) {
      EXPECT_FALSE(answer) << "answered twice";
      answer = std::move(got);
    });
  }
  ProjectAnswer open(const Value& args) {
    start(args);
    shell.run_ready();
    EXPECT_TRUE(answer) << args.dump();
    return answer ? *answer : ProjectAnswer(std::unexpected(std::string("no answer")));
  }
  // The page of `label` reports its BenchSync listener for the current instance.
  void mark(const std::string& label) {
    mark_bench_request_ready(system.registries, label, *system.registries.instance_tokens.get(label));
  }
  std::vector<std::string> editors() {
    std::vector<std::string> labels;
    for (const auto& label : shell.web_view_labels())
      if (label != "main") labels.push_back(label);
    return labels;
  }
  // Whether a close of `label` was asked of the shell (the page's teardown handshake then ends it).
  bool close_requested(const std::string& label) {
    return std::find(shell.log.begin(), shell.log.end(), "close " + label) != shell.log.end();
  }
  bool nothing_opened() {
    return editors().empty() && loaded.empty() && !system.registries.payloads.copy("editor-1") &&
           !system.registries.instance_tokens.get("editor-1") && system.registries.next_editor_number == 1 &&
           system.background.open_names.snapshot().empty();
  }
  Value args(const std::string& more) {
    return parse(R"({"projectPath":")" + bundle.string() + "\"" + (more.empty() ? "" : "," + more) + "}");
  }

  Scratch scratch;
  fs::path bundle = scratch.root() / "Demo.framewell";
  FakeEditorShell shell;
  FakeBackgroundShell native;
  EditorSystem system{shell};
  BundleLibrary library;
  ProjectOpenServices services{&library, [] { return Value::object(); }};
  std::vector<std::string> loaded;
  std::optional<ProjectAnswer> answer;
};

constexpr const char* kProfile = R"("captureProfile":{"logicalWidth":1280,"logicalHeight":720,"effectiveBackingScale":1})";

// Every refusal before the open, in the order of the checks, answers at once and opens nothing.
TEST_F(ProjectCommands, RefusalsComeInStepOrderAndOpenNothing) {
  const std::string root = scratch.root().string();
  const std::string display = "project-open captureDisplayId must be a positive native CG display id";
  const std::string pairing_profile = "captureProfile requires project-open background=true";
  const std::string pairing_display = "captureDisplayId requires project-open background=true with captureProfile";
  struct Case {
    std::string args;
    std::string ordinary;          // the text in an ordinary instance
    std::string background_agent;  // in a background-agent instance (empty: it opens)
  };
  const std::vector<Case> cases = {
      {"null", "project-open requires a string projectPath", "project-open requires a string projectPath"},
      {"[\"" + bundle.string() + "\"]", "project-open requires a string projectPath",
       "project-open requires a string projectPath"},
      {R"({"projectPath":7})", "project-open requires a string projectPath", "project-open requires a string projectPath"},
      {R"({"projectPath":"relative/Project.framewell"})", "projectPath must be an absolute path",
       "projectPath must be an absolute path"},
      {R"({"projectPath":")" + root + R"(/Project.FRAMEWELL"})", "projectPath must name a .framewell directory",
       "projectPath must name a .framewell directory"},
      {R"({"projectPath":")" + root + R"(/Gone.framewell"})",
       "projectPath does not exist or cannot be resolved (" + root + "/Gone.framewell): No such file or directory",
       "projectPath does not exist or cannot be resolved (" + root + "/Gone.framewell): No such file or directory"},
      {R"({"projectPath":")" + root + R"(/Misnamed.framewell"})",
       "canonical projectPath must name a .framewell directory: " + root + "/Other.dir",
       "canonical projectPath must name a .framewell directory: " + root + "/Other.dir"},
      // The path is checked before the profile, the profile before the display id.
      {R"({"projectPath":7,"captureProfile":5,"captureDisplayId":0})", "project-open requires a string projectPath",
       "project-open requires a string projectPath"},
      {R"({"projectPath":")" + bundle.string() + R"(","captureProfile":5,"captureDisplayId":0})",
       "captureProfile must be an object", "captureProfile must be an object"},
      {R"({"projectPath":")" + bundle.string() + R"(","background":true,"captureProfile":{"logicalWidth":639,"logicalHeight":720,"effectiveBackingScale":1}})",
       "captureProfile.logicalWidth must be an integer from 640 to 3840",
       "captureProfile.logicalWidth must be an integer from 640 to 3840"},
      {R"({"projectPath":")" + bundle.string() + R"(","background":true,"captureDisplayId":0})", display, display},
      {R"({"projectPath":")" + bundle.string() + R"(","background":true,"captureDisplayId":-1})", display, display},
      {R"({"projectPath":")" + bundle.string() + R"(","background":true,"captureDisplayId":4294967296})", display, display},
      {R"({"projectPath":")" + bundle.string() + R"(","background":true,"captureDisplayId":1.5})", display, display},
      {R"({"projectPath":")" + bundle.string() + R"(","background":true,"captureDisplayId":"1"})", display, display},
      // The pairing rules: "background" true only as a boolean, always in a background-agent instance.
      {R"({"projectPath":")" + bundle.string() + "\"," + kProfile + "}", pairing_profile, ""},
      {R"({"projectPath":")" + bundle.string() + R"(","background":"true",)" + kProfile + "}", pairing_profile, ""},
      {R"({"projectPath":")" + bundle.string() + R"(","background":1,)" + kProfile + "}", pairing_profile, ""},
      {R"({"projectPath":")" + bundle.string() + R"(","background":false,)" + kProfile + "}", pairing_profile, ""},
      {R"({"projectPath":")" + bundle.string() + R"(","captureDisplayId":9})", pairing_display, pairing_display},
      {R"({"projectPath":")" + bundle.string() + R"(","background":true,"captureDisplayId":9})", pairing_display,
       pairing_display},
      {R"({"projectPath":")" + bundle.string() + R"(","background":false,"captureDisplayId":9,)" + kProfile + "}",
       pairing_profile, ""},
  };
  for (const bool agent : {false, true}) {
    shell.background_agent = agent;
    for (const Case& c : cases) {
      const std::string& expected = agent ? c.background_agent : c.ordinary;
      if (expected.empty()) continue;
      start(parse(c.args));
      ASSERT_TRUE(answer) << c.args << " agent=" << agent;
      ASSERT_FALSE(*answer) << c.args;
      EXPECT_EQ(answer->error(), expected) << c.args << " agent=" << agent;
      EXPECT_TRUE(nothing_opened()) << c.args;
    }
  }
  // Past the checks (a background-agent instance counts "background" true), the opener's own
  // refusal is the answer, and it leaves no editor behind.
  ASSERT_FALSE(open(parse(R"({"projectPath":")" + bundle.string() + R"(","background":false,"captureDisplayId":9,)" +
                          kProfile + "}")));
  EXPECT_EQ(answer->error(), "captureDisplayId 9 is not an active display; start/approve the isolated display once before project_open");
  EXPECT_TRUE(editors().empty());
  EXPECT_FALSE(system.registries.payloads.copy("editor-1"));
  EXPECT_TRUE(system.background.open_names.snapshot().empty());
}

// An interactive open answers once the window exists, waits for no page and reports the
// canonical folder; null counts as absent for the profile and the display id.
TEST_F(ProjectCommands, AnInteractiveOpenAnswersTheNineKeysAtOnce) {
  const Value opened = *open(parse(R"({"projectPath":")" + (scratch.root() / "Linked.framewell").string() +
                                   R"(","background":"yes","captureProfile":null,"captureDisplayId":null,"extra":1})"));
  EXPECT_EQ(json::write(opened),
            R"({"background":false,"backgroundCaptureProfile":null,"backgroundOnly":false,"captureDisplayId":null,)"
            R"("captureQualityWarning":null,"editorWindow":"editor-1","focusRequested":false,"projectPath":")" +
                bundle.string() + R"(","windowOrderingRequested":false})");
  EXPECT_EQ(loaded, std::vector<std::string>{bundle.string()});
  EXPECT_FALSE(is_background_only_window(system.registries.payloads, "editor-1"));
  EXPECT_TRUE(shell.windows.at("editor-1").visible);
  EXPECT_TRUE(shell.idle());
}

// A background open answers only once its page marked ready; with a profile the answer carries
// the attestation and the capture-plate warning, taken out of its record.
TEST_F(ProjectCommands, ABackgroundOpenAwaitsTheMarkThenAttests) {
  start(args(std::string(R"("background":true,)") +
             R"("captureProfile":{"logicalWidth":1280,"logicalHeight":720,"effectiveBackingScale":2})"));
  shell.run_until(2000);
  EXPECT_FALSE(answer);
  ASSERT_EQ(editors(), std::vector<std::string>{"editor-1"});
  EXPECT_FALSE(shell.windows.at("editor-1").visible);
  mark("editor-1");
  shell.run_until(2050);
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
  const Value& opened = **answer;
  EXPECT_EQ(opened["background"], true);
  EXPECT_EQ(opened["backgroundOnly"], true);
  EXPECT_EQ(opened["backgroundCaptureProfile"]["mode"], "physical-window-page-zoom");
  EXPECT_EQ(opened["backgroundCaptureProfile"]["encodedWidth"], 2560);
  EXPECT_EQ(opened["backgroundCaptureProfile"].size(), 15u);
  ASSERT_TRUE(opened["captureQualityWarning"].is_string());
  EXPECT_TRUE(opened["captureQualityWarning"].get<std::string>().starts_with("No Retina (2x) display is attached"));
  EXPECT_FALSE(system.background.plate_warnings.take("editor-1"));
  EXPECT_TRUE(is_background_only_window(system.registries.payloads, "editor-1"));
}

// In a background-agent instance every open is a background one, whatever "background" says.
TEST_F(ProjectCommands, ABackgroundAgentOpensBackgroundEditors) {
  shell.background_agent = true;
  start(args(std::string(R"("background":false,)") + kProfile));
  shell.run_until(500);
  mark("editor-1");
  shell.run_until(600);
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
  EXPECT_EQ((**answer)["backgroundOnly"], true);
  EXPECT_EQ((**answer)["backgroundCaptureProfile"]["mode"], "native-display-backing");
}

// A failed readiness wait or attestation closes the editor; when that close is refused too, the
// editor is left and the text says so.
TEST_F(ProjectCommands, FailedWaitsAndAttestationsCloseTheEditor) {
  struct Case {
    const char* name;
    bool profile;
    bool page_marks;         // false: the page never marks, the wait runs out
    bool surface_changes;    // the native surface no longer matches the profile
    bool close_refused;      // an editor-window recording holds the editor
    std::string expected;
  };
  const std::string recorded = "; cleanup also failed: editor '{}' is being recorded or finalized; call "
                               "editor_recording_stop before closing it";
  const std::vector<Case> cases = {
      {"wait", false, false, false, false,
       "background editor failed readiness (timed out waiting for background editor '{}' BenchSync listener); "
       "cleanup was requested"},
      {"wait, close refused", false, false, false, true,
       "background editor failed readiness (timed out waiting for background editor '{}' BenchSync listener)" + recorded},
      {"attestation", true, true, true, false,
       "background capture profile failed attestation (background capture profile expected 1280x720 at effective 1x, "
       "found native 1000x700 at display 1x and pageZoom 1); cleanup was requested"},
      {"attestation, close refused", true, true, true, true,
       "background capture profile failed attestation (background capture profile expected 1280x720 at effective 1x, "
       "found native 1000x700 at display 1x and pageZoom 1)" + recorded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(args(std::string(R"("background":true)") + (c.profile ? std::string(",") + kProfile : "")));
    shell.run_until(shell.now_ms + 100);
    ASSERT_EQ(editors().size(), 1u);
    const std::string label = editors().front();
    if (c.surface_changes) native.windows[label].inner = {1000, 700};
    if (c.close_refused) recording::EDITOR_RECORDING_ACTIVE = true;
    if (c.page_marks) mark(label);
    shell.run_until(shell.now_ms + 1300 * 50 + 100);
    ASSERT_TRUE(answer && !*answer);
    EXPECT_EQ(answer->error(), fmt::format(fmt::runtime(c.expected), label, label));
    EXPECT_EQ(close_requested(label), !c.close_refused);
    recording::EDITOR_RECORDING_ACTIVE = false;
    shell.destroy(label);
  }
}

// Only editor labels of background editors are closed; the close's own refusal passes through.
TEST_F(ProjectCommands, CloseTakesBackgroundEditorLabelsOnly) {
  ASSERT_TRUE(open(args("")));  // editor-1, interactive
  start(args(R"("background":true)"));
  shell.run_until(100);
  mark("editor-2");
  shell.run_until(200);
  ASSERT_TRUE(answer && *answer);
  shell.add_window("parked-editor-3", false);
  const std::string interactive = "project-close only closes background editors opened by project_open: '{}' is "
                                  "interactive or unavailable";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "project-close requires a string editorWindow"},
      {R"({"editorWindow":2})", "project-close requires a string editorWindow"},
      {R"(["editor-2"])", "project-close requires a string editorWindow"},
      {R"({"editorWindow":"editor-01"})", "project-close refuses non-editor window label 'editor-01'"},
      {R"({"editorWindow":"editor-0"})", "project-close refuses non-editor window label 'editor-0'"},
      {R"({"editorWindow":"editor-+2"})", "project-close refuses non-editor window label 'editor-+2'"},
      {R"({"editorWindow":"main"})", "project-close refuses non-editor window label 'main'"},
      {R"({"editorWindow":"parked-editor-3"})", "project-close refuses non-editor window label 'parked-editor-3'"},
      {R"({"editorWindow":"editor-1"})", fmt::format(fmt::runtime(interactive), "editor-1")},
      {R"({"editorWindow":"editor-9"})", fmt::format(fmt::runtime(interactive), "editor-9")},
  };
  for (const auto& [text, expected] : cases) {
    auto closed = project_close(system, parse(text));
    ASSERT_FALSE(closed) << text;
    EXPECT_EQ(closed.error(), expected);
  }
  recording::EDITOR_RECORDING_ACTIVE = true;
  EXPECT_EQ(project_close(system, parse(R"({"editorWindow":"editor-2"})")).error(),
            "editor 'editor-2' is being recorded or finalized; call editor_recording_stop before closing it");
  recording::EDITOR_RECORDING_ACTIVE = false;
  EXPECT_FALSE(close_requested("editor-1") || close_requested("editor-2"));
  EXPECT_EQ(json::write(*project_close(system, parse(R"({"editorWindow":"editor-2"})"))),
            R"({"closing":true,"editorWindow":"editor-2"})");
  EXPECT_TRUE(close_requested("editor-2"));
  EXPECT_FALSE(close_requested("editor-1"));
}

}  // namespace
}  // namespace fw::editor
