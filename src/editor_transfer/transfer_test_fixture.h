// The world of the timeline transfer's unit tests: a fake editor shell with its virtual clock, the
// editor windows over it, scripted geometry, the transfer system, a parked-shell host, and focus
// hooks under which every window counts as focused and resume requests are recorded.
#pragma once

#include <gtest/gtest.h>

#include "editor/bench_sync.h"
#include "editor/fake_parking_host.h"
#include "editor_transfer/fake_transfer_windows.h"
#include "editor_transfer/transfer_system.h"

namespace fw::editor_transfer {

class TransferTest : public testing::Test {
 protected:
  TransferTest() {
    editors.background.focus.is_focused = [](std::string_view) { return true; };
    editors.background.focus.request_resume = [this](std::string_view label) -> std::expected<void, std::string> {
      resumes.emplace_back(label);
      return {};
    };
    editors.parked_shells = &parking;
  }

  // An editor window whose current instance is ready to be focused.
  void make_ready(const std::string& label, editor::EditorInstanceToken token) {
    editors.registries.instance_tokens.set(label, token);
    editor::mark_bench_request_ready(editors.registries, label, token);
  }
  // A parked editor's shell "parked-editor-<n>" holding `editor_label`, armed for the focus.
  void park(const std::string& shell_label, const std::string& editor_label) {
    editor::ParkedEditorState state;
    state.editor_label = editor_label;
    state.focus_armed = true;
    ASSERT_TRUE(editors.parked_states.insert(shell_label, state));
  }

  editor::FakeEditorShell shell;
  editor::EditorSystem editors{shell};
  FakeTransferWindows windows{shell};
  TransferSystem system{editors, windows};
  editor::FakeParkingHost parking{shell};
  std::vector<std::string> resumes;  // shells asked to resume, in order
};

}  // namespace fw::editor_transfer
