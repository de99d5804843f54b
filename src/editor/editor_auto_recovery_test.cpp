// Replacing a frozen editor over the fake shell and its virtual clock: the replacement's number,
// payload and title, what happens to the frozen window and when, and the failure path.
#include "editor/editor_auto_recovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diagnostics/watchdog_state.h"
#include "editor/editor_window_build.h"
#include "editor/fake_editor_shell.h"

namespace fw::editor {
namespace {

using json::Value;
using testing::ElementsAre;

struct Presented {
  std::string label, reason;
  std::optional<std::int64_t> lag;
};

class AutoRecovery : public testing::Test {
 protected:
  void SetUp() override {
    shell.add_window("main");
    diagnostics::watchdog_state().with_windows([](auto& windows) { windows.clear(); });
  }
  // The editors' process-wide records (the tray's list among them) go with their windows.
  void TearDown() override {
    for (const std::string& label : shell.window_labels())
      if (label.starts_with("editor-")) shell.destroy(label);
    shell.run_all();
  }

  std::string open(const char* project) {
    auto label = open_next_editor_window(system, Value{{"projectDir", project}}, std::string("Frozen Editor"));
    EXPECT_TRUE(label) << label.error();
    return label.value_or("");
  }
  void recover(const std::string& frozen, Value payload) {
    shell.log.clear();
    auto_recover_editor(system, frozen, std::string("Frozen Editor"), std::move(payload),
                        [this](std::string_view label, std::string_view reason, std::optional<std::int64_t> lag) {
                          presented.push_back({std::string(label), std::string(reason), lag});
                        });
  }
  bool watched(const std::string& label) {
    return diagnostics::watchdog_state().with_windows([&](auto& windows) { return windows.contains(label); });
  }

  FakeEditorShell shell;
  EditorSystem system{shell};
  std::vector<Presented> presented;
};

// The replacement takes the next number of the shared counter, whatever became of the earlier
// windows; the frozen window goes 60 ms after its hide and takes only its own records along.
TEST_F(AutoRecovery, ReplacesTheFrozenEditorAndDestroysItSixtyMillisecondsLater) {
  open("/p/one");
  const std::string frozen = open("/p/frozen");
  open("/p/three");
  shell.destroy("editor-1");
  const std::uint64_t start = shell.now_ms;

  recover(frozen, *system.registries.payloads.copy(frozen));

  EXPECT_THAT(shell.log, ElementsAre("create editor-4", "webgpu editor-4", "hide main", "show+focus editor-4",
                                     "hide editor-2", "eval editor-2 location.replace('about:blank')"));
  EXPECT_EQ(shell.log_lines.back(), "info [editor-4] Editor auto-recovered after freeze");
  EXPECT_TRUE(presented.empty());
  EXPECT_EQ(shell.windows.at("editor-4").spec.title, "Frozen Editor");
  EXPECT_EQ(*system.registries.payloads.copy("editor-4"), (Value{{"projectDir", "/p/frozen"}}));

  shell.run_until(start + 59);
  EXPECT_TRUE(shell.windows.contains(frozen));
  EXPECT_FALSE(shell.windows.at(frozen).visible);
  shell.run_until(start + 60);
  EXPECT_FALSE(shell.windows.contains(frozen));
  // The token rule: the frozen instance's clean-up leaves the replacement's records alone.
  EXPECT_FALSE(system.registries.payloads.copy(frozen));
  EXPECT_FALSE(watched(frozen));
  EXPECT_EQ(*system.registries.payloads.copy("editor-4"), (Value{{"projectDir", "/p/frozen"}}));
  EXPECT_TRUE(watched("editor-4"));
  EXPECT_TRUE(system.registries.instance_tokens.get("editor-4"));
  EXPECT_TRUE(shell.windows.at("editor-4").visible);
  EXPECT_FALSE(shell.windows.at("main").visible);
}

TEST_F(AutoRecovery, AFailedReplacementReportsAndStillDestroysTheFrozenWindow) {
  const std::string frozen = open("/p/frozen");
  const std::uint64_t start = shell.now_ms;
  shell.create_error = "no display";

  recover(frozen, Value{{"projectDir", "/p/frozen"}});

  EXPECT_EQ(shell.log_lines.back(),
            "error [editor-1] Editor auto-recovery failed: Failed to create editor window: no display");
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0].label, frozen);
  EXPECT_EQ(presented[0].reason, "auto-recovery-failed");
  EXPECT_EQ(presented[0].lag, std::nullopt);
  EXPECT_THAT(shell.log, ElementsAre("hide editor-1", "eval editor-1 location.replace('about:blank')"));
  EXPECT_FALSE(shell.windows.contains("editor-2"));

  shell.run_until(start + 59);
  EXPECT_TRUE(shell.windows.contains(frozen));
  shell.run_until(start + 60);
  EXPECT_FALSE(shell.windows.contains(frozen));
  EXPECT_TRUE(shell.idle());
  // Nothing is left to look at: "main" comes back.
  EXPECT_TRUE(shell.windows.at("main").visible);
}

TEST_F(AutoRecovery, AFrozenWindowAlreadyGoneOnlyGetsItsReplacement) {
  const std::string frozen = open("/p/frozen");
  shell.destroy(frozen);

  recover(frozen, Value{{"projectDir", "/p/frozen"}});

  EXPECT_THAT(shell.log, ElementsAre("create editor-2", "webgpu editor-2", "hide main", "show+focus editor-2"));
  EXPECT_EQ(shell.log_lines.back(), "info [editor-2] Editor auto-recovered after freeze");
  EXPECT_TRUE(presented.empty());
  shell.run_all();
  EXPECT_THAT(shell.log, testing::Not(testing::Contains(testing::StartsWith("destroyed"))));
}

}  // namespace
}  // namespace fw::editor
