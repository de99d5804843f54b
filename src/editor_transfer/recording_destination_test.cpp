/*
 * Plays the saved-recording choice from opening to confirmation on a test shell whose queue and
 * clock are stepped by hand. The helpers start an operation and catch its answer in a slot, while
 * the tests run the shell, act as the page through complete_editor_import, and look at windows,
 * entries and events. The recurring check is that the choice window and its entry go together on
 * success and stay together on failure.
 */
#include "editor_transfer/recording_destination.h"

#include <regex>

#include <gtest/gtest.h>

#include "editor_transfer/transfer_test_fixture.h"
#include "editor_transfer/timeline_drop.h"

namespace fw::editor_transfer {
namespace {

using json::Value;
using Labelled = std::optional<std::expected<std::string, std::string>>;

// projectDir is the field the hand-over needs; it leaves as sourcePath in the event.
const Value kPayload{{"projectDir", "/p/Recording 1.framewell"}, {"type", "recording"}};

class RecordingDestination : public TransferTest {
 protected:
  // A window that is no editor, so its presence alone must not lead to a choice.
  RecordingDestination() { shell.add_window("main"); }
  // The number comes from the shared counter and not from the digits in the label.
  void editor(const std::string& label, std::string title = "") {
    shell.add_window(label).spec.title = std::move(title);
    make_ready(label, editors.registries.next_editor_number.fetch_add(1));
  }
  // Runs the shell before returning, because the callback writes to a local slot by reference.
  std::expected<std::string, std::string> open(Value payload, std::optional<std::string> title = std::nullopt) {
    Labelled slot;
    open_recording_destination(system, std::move(payload), std::move(title),
                               [&slot](std::expected<std::string, std::string> l) { slot = std::move(l); });
    shell.run_all();
    EXPECT_TRUE(slot.has_value());
    return slot.value_or(std::unexpected(std::string("no answer")));
  }
  // Leaves the shell alone so that a test can step time itself. The slot is shared because the
  // answer may come after this returns; an empty slot means no answer yet, a filled one holds the
  // label or the error.
  std::shared_ptr<Labelled> finish(const std::string& destination, std::optional<std::string> target) {
    auto slot = std::make_shared<Labelled>();
    finish_recording_destination(system, destination, std::move(target),
                                 [slot](std::expected<std::string, std::string> l) { *slot = std::move(l); });
    return slot;
  }
  std::vector<std::string> listed(const std::string& destination) {
    auto details = recording_destination_details(system, destination);
    EXPECT_TRUE(details.has_value());
    std::vector<std::string> labels;
    for (const auto& e : (*details)["editors"]) labels.push_back(e["label"].get<std::string>());
    return labels;
  }
};

TEST_F(RecordingDestination, WithoutAnEditorToOfferTheRecordingOpensAtOnce) {
  EXPECT_EQ(*open(kPayload, "Clip"), "editor-1");
  EXPECT_EQ(shell.windows.at("editor-1").spec.title, "Clip");
  EXPECT_TRUE(windows.built.empty());

  // Only a hidden background editor: still no destination window.
  shell.destroy("editor-1");
  editor("editor-7");
  // The backgroundOnly payload makes editor-7 a window that is not offered as a target.
  editors.registries.payloads.store("editor-7", 1, Value{{"backgroundOnly", true}});
  auto label = open(kPayload);
  ASSERT_TRUE(label);
  // A choice window's label starts with "recording-destination-", so this prefix proves that an
  // editor was opened.
  EXPECT_TRUE(label->starts_with("editor-")) << *label;
  EXPECT_TRUE(windows.built.empty());
}

TEST_F(RecordingDestination, InBackgroundAgentModeTheRecordingOpensDirectlyBesideOpenEditors) {
  editor("editor-1");
  // With editor-1 open a choice window would normally appear; the mode has to win over that.
  shell.background_agent = true;
  auto label = open(kPayload);
  ASSERT_TRUE(label) << label.error();
  EXPECT_TRUE(label->starts_with("editor-") && *label != "editor-1") << *label;
  EXPECT_TRUE(windows.built.empty());
  // kPayload has no such field, so it was added while the editor was being opened.
  EXPECT_EQ(editors.registries.payloads.copy(*label)->at("backgroundOnly"), true);
}

TEST_F(RecordingDestination, OpensTheSavedWindowAndListsEditorsByNumber) {
  // Added out of order, and with two labels, editor-007 and editor-0, that the list below leaves
  // out.
  for (auto label : {"editor-10", "editor-9", "editor-2", "editor-007", "editor-0"}) editor(label, "Framewell — x");
  shell.add_window("parked-editor-3", false);
  auto label = open(kPayload);
  ASSERT_TRUE(label) << label.error();
  // The fixed 4 and the [89ab] position pin the UUID's version and variant.
  EXPECT_TRUE(std::regex_match(*label, std::regex("recording-destination-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *label;
  ASSERT_EQ(windows.built.size(), 1u);
  const PlainWindowSpec& spec = windows.built[0];
  EXPECT_EQ(spec.label, *label);
  EXPECT_EQ(spec.url, "index.html?window=recording-destination");
  EXPECT_EQ(spec.title, "Recording saved");
  EXPECT_EQ((std::vector<double>{spec.width, spec.height, spec.min_width, spec.min_height}),
            (std::vector<double>{520, 470, 440, 350}));
  EXPECT_TRUE(spec.center);
  EXPECT_NE(std::find(shell.log.begin(), shell.log.end(), "show+focus " + *label), shell.log.end());

  // Sorted by number: as text, editor-10 would come before editor-2. The parked window is listed
  // under its editor name, editor-3.
  EXPECT_EQ(listed(*label), (std::vector<std::string>{"editor-2", "editor-3", "editor-9", "editor-10"}));
  EXPECT_EQ((*recording_destination_details(system, *label))["title"], nullptr);
  // An open window, but not one with a choice entry.
  EXPECT_EQ(recording_destination_details(system, "editor-2").error(), "This recording choice is no longer available");

  auto titled = open(kPayload, "Clip");
  ASSERT_TRUE(titled);
  EXPECT_EQ((*recording_destination_details(system, *titled))["title"], "Clip");
  // The recording's title goes into the details; the window keeps its fixed one.
  EXPECT_EQ(windows.built.back().title, "Recording saved");
}

TEST_F(RecordingDestination, ClosingTheWindowForgetsTheChoice) {
  editor("editor-1");
  auto label = *open(kPayload);
  // Destroying the window runs the callback that removes the entry, so the finish below has
  // nothing to work on.
  shell.destroy(label);
  EXPECT_FALSE(system.destinations.contains(label));
  auto finished = finish(label, std::nullopt);
  shell.run_all();
  EXPECT_EQ(finished->value().error(), "This recording choice is no longer available");
}

TEST_F(RecordingDestination, AFailedBuildOrAWindowGoneAtOnceLeavesNoEntry) {
  editor("editor-1");
  windows.create_error = "cannot create window";
  EXPECT_EQ(open(kPayload).error(), "cannot create window");
  EXPECT_EQ(shell.windows.size(), 2u);  // main and editor-1
  windows.create_error.reset();
  // The window is built but gone before the destroy callback can be attached. The open still
  // answers with a label, and the entry must be removed directly.
  windows.built_windows_vanish = true;
  auto label = open(kPayload);
  ASSERT_TRUE(label);
  EXPECT_FALSE(system.destinations.contains(*label));
}

TEST_F(RecordingDestination, ANewProjectOpensAnEditorAndEndsTheWindow) {
  editor("editor-1");
  auto label = *open(kPayload, "Clip");
  auto finished = finish(label, std::nullopt);
  shell.run_all();
  ASSERT_TRUE(finished->has_value());
  ASSERT_TRUE(finished->value()) << finished->value().error();
  EXPECT_TRUE(finished->value()->starts_with("editor-"));
  // The title was stored with the entry at opening and reaches the new editor from there.
  EXPECT_EQ(shell.windows.at(finished->value().value()).spec.title, "Clip");
  EXPECT_FALSE(shell.windows.contains(label));
  EXPECT_FALSE(system.destinations.contains(label));
}

TEST_F(RecordingDestination, AClosedTargetOrAPayloadWithoutProjectLeaveTheWindowOpen) {
  editor("editor-1");
  editor("editor-2");
  auto label = *open(kPayload);
  // editor-2 was a valid target when the window opened, so the refusal comes from the second look
  // at the list.
  shell.destroy("editor-2");
  auto closed = finish(label, "editor-2");
  shell.run_all();
  EXPECT_EQ(closed->value().error(), "That editor was closed. Choose another editor or a new project.");

  auto bare = *open(Value{{"type", "recording"}});
  shell.log.clear();
  auto unsaved = finish(bare, "editor-1");
  shell.run_all();
  EXPECT_EQ(unsaved->value().error(), "Recording has no saved project");
  EXPECT_NE(std::find(shell.log.begin(), shell.log.end(), "show+focus editor-1"), shell.log.end());  // focused first
  for (const auto& l : {label, bare}) {
    EXPECT_TRUE(shell.windows.contains(l));
    EXPECT_TRUE(system.destinations.contains(l));
  }
  // Both attempts ended before the hand-over, so no editor was sent anything.
  EXPECT_TRUE(shell.events.empty());
}

// The chosen editor alone receives "editor-add-recording" with the window's label as requestId;
// its confirmation ends the window.
TEST_F(RecordingDestination, TheChosenEditorReceivesTheRecordingAndConfirms) {
  editor("editor-1");
  editor("editor-2");
  auto label = *open(kPayload);
  auto finished = finish(label, "editor-2");
  // The event is sent at 0 ms and again at 500 ms, hence two equal entries; the next would be due
  // at 1000 ms.
  shell.run_until(shell.now_ms + 500);
  const std::string event = "editor-2 editor-add-recording " +
                            json::write(Value{{"requestId", label}, {"sourcePath", "/p/Recording 1.framewell"}});
  EXPECT_EQ(shell.events, std::vector<std::string>(2, event));
  // The wrong editor's answer is refused and leaves the wait registered, so the right one can
  // still confirm below.
  EXPECT_EQ(complete_editor_import(system, "editor-1", label, std::nullopt).error(),
            "Import response does not belong to this editor");
  ASSERT_TRUE(complete_editor_import(system, "editor-2", label, std::nullopt));
  // Completing settles the wait, but the answer is spawned on the task pool, so the slot stays
  // empty until the shell runs.
  shell.run_ready();
  ASSERT_TRUE(finished->has_value());
  EXPECT_EQ(finished->value(), "editor-2");
  EXPECT_FALSE(shell.windows.contains(label));
  EXPECT_FALSE(system.destinations.contains(label));
}

TEST_F(RecordingDestination, AParkedTargetIsResumedBeforeTheEventAndARefusalKeepsTheWindow) {
  editor("editor-1");
  shell.add_window("parked-editor-3", false);
  park("parked-editor-3", "editor-3");
  auto label = *open(kPayload);
  auto finished = finish(label, "editor-3");
  // Runs what is due now: the resume has been asked for, but there is no editor-3 window yet to
  // send to.
  shell.run_until(shell.now_ms);
  ASSERT_FALSE(resumes.empty());
  EXPECT_EQ(resumes.front(), "parked-editor-3");
  EXPECT_TRUE(shell.events.empty());
  // Stands in for the resumed editor coming up under its public label.
  editor("editor-3");
  shell.run_until(shell.now_ms + 60);
  // The first send is immediate and the repeat is 500 ms away, so 60 ms leaves room for exactly
  // one event.
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_TRUE(shell.events[0].starts_with("editor-3 editor-add-recording"));
  // The page's error text travels through the wait and becomes the answer of the finish.
  ASSERT_TRUE(complete_editor_import(system, "editor-3", label, "The recording contains no timeline items."));
  shell.run_ready();
  EXPECT_EQ(finished->value().error(), "The recording contains no timeline items.");
  EXPECT_TRUE(shell.windows.contains(label));
  EXPECT_TRUE(system.destinations.contains(label));
}

// Two finishes from one window register the same requestId: the first ends as if the editor had
// closed and the window stays; the second's confirmation ends the window.
TEST_F(RecordingDestination, ASecondFinishTakesOverTheHandOver) {
  editor("editor-1");
  auto label = *open(kPayload);
  auto first = finish(label, "editor-1");
  // Long enough for the first hand-over to be registered, so the second finish has an entry to
  // replace.
  shell.run_until(shell.now_ms + 100);
  auto second = finish(label, "editor-1");
  shell.run_until(shell.now_ms + 100);
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(first->value().error(), "The editor closed before confirming the import");
  // The first finish failed before its clean-up; otherwise it would have closed the window under
  // the second.
  EXPECT_TRUE(shell.windows.contains(label));
  // The requestId is the same for both, but the entry now belongs to the second wait, so this
  // confirmation settles that one.
  ASSERT_TRUE(complete_editor_import(system, "editor-1", label, std::nullopt));
  shell.run_ready();
  EXPECT_EQ(second->value(), "editor-1");
  EXPECT_FALSE(shell.windows.contains(label));
}

}  // namespace
}  // namespace fw::editor_transfer
