/*
 * Checks the diagnostics object for an empty system, for label filtering and order, and through
 * the stages of a park. The first two tests fill a fake shell directly. The last one uses the
 * parking fixture to prepare and commit a real park, then inserts records by hand for states the
 * normal path does not produce here.
 */
#include "editor/parking_diagnostics.h"

#include <gtest/gtest.h>

#include "editor/parking_test_fixture.h"

namespace fw::editor {
namespace {

using json::Value;

TEST(ParkingDiagnostics, AnEmptyState) {
  FakeEditorShell shell;
  EditorSystem system{shell};
  // Compares the written text, so key names and key order are fixed too.
  EXPECT_EQ(json::write(editor_parking_diagnostics(system)),
            R"({"activeEditorWebviewCount":0,"activeEditorWebviews":[],"parkedEditorCount":0,"parkedEditors":[],)"
            R"("snapshotBackedParkedEditorCount":0})");
}

TEST(ParkingDiagnostics, EditorLabelsInByteOrder) {
  FakeEditorShell shell;
  EditorSystem system{shell};
  // Only "editor-2" and "editor-10" qualify: "01" has a leading zero, 0 is no valid number, "x" is
  // no number and "main" lacks the prefix.
  for (const char* label : {"editor-2", "editor-10", "editor-01", "editor-0", "editor-x", "main"}) shell.add_window(label);
  shell.add_window("parked-editor-3", false);
  shell.add_window("editor-5", false);  // no web view
  const Value d = editor_parking_diagnostics(system);
  EXPECT_EQ(d["activeEditorWebviews"], (Value{"editor-10", "editor-2"}));
  EXPECT_EQ(d["activeEditorWebviewCount"], 2);
}

using Diagnostics = ParkingFixture;

TEST_F(Diagnostics, RecordsAtEachStageOfAPark) {
  // Preparing opens the shell but leaves the editor's web view alive.
  ASSERT_TRUE(prepare());
  // Prepared: listed in both halves.
  Value d = editor_parking_diagnostics(system);
  EXPECT_EQ(d["activeEditorWebviews"], (Value{"editor-1"}));
  const Value prepared = {{"parkedLabel", "parked-editor-1"}, {"editorLabel", "editor-1"}, {"snapshotBacked", true},
                          {"freezeFrameWidth", 64},           {"freezeFrameHeight", 32},   {"sourceHidden", true},
                          {"focusArmed", false},              {"resumeRequested", false},  {"resuming", false},
                          {"nativeWindowOpen", true}};
  // Compares the whole record, so an added or missing field fails.
  EXPECT_EQ(d["parkedEditors"], (Value{prepared}));
  EXPECT_EQ(d["snapshotBackedParkedEditorCount"], 1);

  ASSERT_TRUE(park());
  d = editor_parking_diagnostics(system);
  // Committing the park removes the editor's web view and arms the shell's focus.
  EXPECT_EQ(d["activeEditorWebviewCount"], 0);
  EXPECT_EQ(d["parkedEditors"][0]["focusArmed"], true);

  // A record without a freeze-frame size, and one whose shell is gone; sorted by bytes.
  ParkedEditorState bare;
  bare.park_token = 9, bare.editor_label = "editor-9";
  system.parked_states.insert("parked-editor-9", bare);
  // The copy keeps token and size, so it counts as backed though no such window exists.
  ParkedEditorState gone = *entry();
  gone.editor_label = "editor-10";
  system.parked_states.insert("parked-editor-10", gone);
  d = editor_parking_diagnostics(system);
  ASSERT_EQ(d["parkedEditorCount"], 3);
  std::vector<std::string> order;
  for (const auto& e : d["parkedEditors"]) order.push_back(e["parkedLabel"]);
  EXPECT_EQ(order, (std::vector<std::string>{"parked-editor-1", "parked-editor-10", "parked-editor-9"}));
  const Value& ten = d["parkedEditors"][1];
  EXPECT_EQ(ten["snapshotBacked"], true);
  EXPECT_EQ(ten["nativeWindowOpen"], false);
  const Value& nine = d["parkedEditors"][2];
  EXPECT_EQ(nine["freezeFrameWidth"], nullptr);
  EXPECT_EQ(nine["freezeFrameHeight"], nullptr);
  EXPECT_EQ(nine["snapshotBacked"], false);
  // Missing sizes stay in the record as null; no field is dropped.
  EXPECT_EQ(nine.size(), 10u);
  // Of three records, "parked-editor-9" has a token but no size, which leaves two.
  EXPECT_EQ(d["snapshotBackedParkedEditorCount"], 2);
}

}  // namespace
}  // namespace fw::editor
