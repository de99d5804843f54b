// One opened editor "editor-1" (token 1, title "Clip") over a FakeEditorShell and FakeParkingHost,
// with the steps of a park as one-liners; the virtual clock drives every wait.
#pragma once

#include <gtest/gtest.h>

#include "editor/editor_parking.h"
#include "editor/editor_teardown_handshake.h"
#include "editor/editor_window_build.h"
#include "editor/fake_parking_host.h"

namespace fw::editor {

class ParkingFixture : public testing::Test {
 public:
  void SetUp() override {
    host.system = &system;
    system.parked_shells = &host;
    shell.add_window("main");
    ASSERT_EQ(open_editor(), "editor-1");
  }

  std::string open_editor(json::Value payload = json::Value{{"type", "recording"}}) {
    auto opened = open_next_editor_window(system, std::move(payload), "Clip");
    EXPECT_TRUE(opened) << opened.error();
    shell.run_ready();
    return opened.value_or("");
  }
  ParkAnswer prepare(const std::string& label = "editor-1", const std::string& token = "1") {
    return prepare_editor_window_park(system, label, token);
  }
  // Runs the park to its answer; `acknowledged`: the page answered the teardown beforehand.
  ParkAnswer park(const std::string& label = "editor-1", const std::string& token = "1", bool acknowledged = true) {
    if (acknowledged) (void)mark_editor_teardown_ready(system, label, token);
    std::optional<ParkAnswer> answer;
    park_editor_window(system, label, token, [&](ParkAnswer a) { answer = std::move(a); });
    for (int i = 0; i < 200 && !answer; ++i) shell.run_until(shell.now_ms + 100);
    EXPECT_TRUE(answer.has_value()) << "no answer after 20 s";
    return answer.value_or(std::unexpected(std::string("no answer")));
  }
  // Prepared and committed: "parked-editor-<n>" stands in for the editor.
  void park_fully(const std::string& label = "editor-1", const std::string& token = "1") {
    const auto prepared = prepare(label, token);
    ASSERT_TRUE(prepared) << prepared.error();
    const auto parked = park(label, token);
    ASSERT_TRUE(parked) << parked.error();
  }
  std::optional<ParkedEditorState> entry(const std::string& p = "parked-editor-1") {
    return system.parked_states.find(p);
  }
  bool open(const std::string& label) { return shell.windows.contains(label); }

  FakeEditorShell shell;
  EditorSystem system{shell};
  FakeParkingHost host{shell};
};

}  // namespace fw::editor
