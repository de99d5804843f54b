/*
 * Checks how editor windows enter and leave bench presentation and outer capture presentation,
 * using a fake shell in place of native windows. The fixture holds the shell, payloads, saved
 * positions and labels, and every helper call builds a new context over them, so a position saved
 * by one call is found by the next. Tests then read the returned value or error text, the shell's
 * log and the fake window's state. The order of calls matters: capture succeeds from bench
 * presentation, and a normal editor fails its attestation.
 */
#include "editor/bench_presentation.h"

#include <gtest/gtest.h>

#include "editor/fake_background_shell.h"
#include "recording/neighbour_state.h"

namespace fw::editor {
namespace {

using json::Value;
using S = WindowSetting;

// Sets up two editors that differ in payload and monitor: editor-2 is a background editor on the
// right monitor, and editor-3 is an ordinary one on the primary.
class Presentation : public testing::Test {
 protected:
  void SetUp() override {
    // The monitors meet at x = 1920, so a window at x = 2000 stands on the right one and a window
    // at x = 100 on the left one.
    shell.monitors = {{"left", 0, 0, 1920, 1080, 1}, {"right", 1920, 0, 2880, 1800, 1}};
    shell.primary = shell.monitors[0];
    // The backgroundOnly flag is what outer capture asks for; editor-3, stored with an empty
    // payload, is refused there.
    payloads.store("editor-2", 2, Value{{"backgroundOnly", true}});
    payloads.store("editor-3", 3, Value::object());
    shell.add("editor-2").at = {2000, 100};
    shell.add("editor-3").at = {100, 100};
    shell.windows.at("editor-2").inner = {1280, 720};
    shell.windows.at("editor-3").inner = {800, 600};
  }
  void TearDown() override {
    // These recording marks are process-wide, so one left on by a test that stopped early would
    // make later bench and capture calls fail.
    recording::EDITOR_RECORDING_ACTIVE = false;
    recording::EDITOR_RECORDING_FINALIZING = false;
    recording::set_active_editor_recording_label_source(nullptr);
  }
  PresentationContext context() { return PresentationContext{shell, payloads, saved, labels}; }
  std::expected<std::string, std::string> bench(std::optional<std::string> label, bool enabled) {
    auto c = context();
    return apply_editor_bench_presentation(c, std::move(label), enabled);
  }
  std::expected<Value, std::string> capture(std::string label, bool enabled) {
    auto c = context();
    return set_editor_capture_presentation(c, CapturePresentationArgs{std::move(label), enabled});
  }

  FakeBackgroundShell shell;
  EditorPayloads payloads;
  BenchSavedPositions saved;
  // When bench gets no label it picks from this list, so tests replace the list to steer the
  // choice.
  std::vector<std::string> labels{"main", "editor-3", "editor-2"};
};

TEST_F(Presentation, SendsTheSettingsInTheirOrder) {
  // The two lists are not mirror images: enabling takes nine steps and disabling seven, since
  // OrderFrontRegardless and MovableByWindowBackground have no step back. Comparing whole vectors
  // pins the order as well as the values.
  EXPECT_EQ(presentation_steps(true),
            (std::vector<WindowSettingStep>{{S::IgnoresMouseEvents, 1}, {S::AlphaValue, 0.001}, {S::HasShadow, 0},
                                            {S::Level, 25}, {S::OrderFrontRegardless, 0}, {S::CollectionBehavior, 88},
                                            {S::Movable, 0}, {S::MovableByWindowBackground, 0},
                                            {S::ExcludedFromWindowsMenu, 1}}));
  EXPECT_EQ(presentation_steps(false),
            (std::vector<WindowSettingStep>{{S::IgnoresMouseEvents, 0}, {S::Level, 0}, {S::HasShadow, 1},
                                            {S::AlphaValue, 1}, {S::CollectionBehavior, 0}, {S::Movable, 1},
                                            {S::ExcludedFromWindowsMenu, 0}}));
  ASSERT_EQ(*bench("editor-2", true), "editor-2");
  // The shell's click-through flag comes after the native settings.
  EXPECT_EQ(shell.log.back(), "ignore-cursor editor-2 true");
  // The 9 in the log line matches the nine steps of the enabling list above.
  EXPECT_EQ(shell.log[shell.log.size() - 2], "present editor-2 9");
}

TEST_F(Presentation, ABackgroundEditorKeepsItsFirstSavedPositionUntilNormal) {
  // Inside its capture monitor already, it still moves to the corner; the first position is kept.
  ASSERT_TRUE(bench("editor-2", true));
  // The right monitor starts at x = 1920, so its corner differs from the window's own x of 2000
  // and the move shows.
  EXPECT_EQ(shell.windows.at("editor-2").at.x, 1920);
  EXPECT_EQ(saved.peek("editor-2")->x, 2000);
  // Moves the benched window by hand before benching it again: if the second call saved a position
  // too, 2100 would replace 2000 and the way back would be lost.
  shell.windows.at("editor-2").at = {2100, 50};
  ASSERT_TRUE(bench("editor-2", true));
  EXPECT_EQ(saved.peek("editor-2")->x, 2000);
  ASSERT_TRUE(bench("editor-2", false));
  EXPECT_EQ(std::pair(shell.windows.at("editor-2").at.x, shell.windows.at("editor-2").at.y), std::pair(2000, 100));
  // The saved entry goes once it has been used, so the next bench call can record a new first
  // position.
  EXPECT_FALSE(saved.peek("editor-2"));
}

TEST_F(Presentation, AnOrdinaryEditorInsideThePrimaryStaysPut) {
  ASSERT_TRUE(bench("editor-3", true));
  // No move means nothing to save, and so nothing to restore when the presentation is switched
  // off.
  EXPECT_FALSE(saved.peek("editor-3"));
  ASSERT_TRUE(bench("editor-3", false));
  EXPECT_EQ(shell.windows.at("editor-3").at.x, 100);
  // Looks at the log rather than the position alone, since a move to the same spot would leave the
  // position unchanged.
  for (const auto& line : shell.log) EXPECT_FALSE(line.starts_with("move")) << line;
  // Outside the primary it is brought to its corner and later back.
  shell.windows.at("editor-3").at = {3000, 100};
  ASSERT_TRUE(bench("editor-3", true));
  // An ordinary editor goes to the corner of the primary monitor, x = 0, although it stood on the
  // right monitor at x = 3000; background editor-2 went to the corner of the right one.
  EXPECT_EQ(shell.windows.at("editor-3").at.x, 0);
  ASSERT_TRUE(bench("editor-3", false));
  EXPECT_EQ(shell.windows.at("editor-3").at.x, 3000);
}

TEST_F(Presentation, WithoutACompositingManagerABenchedWindowIsKeptPastEveryMonitor) {
  // Its 0.001 alpha would be drawn opaque over the screen: it stands past the right and bottom
  // edges of the monitors instead (1920 + 2880 + 64, 1800 + 64), its first position saved.
  shell.composited = false;
  ASSERT_TRUE(bench("editor-2", true));
  EXPECT_EQ(std::pair(shell.windows.at("editor-2").at.x, shell.windows.at("editor-2").at.y), std::pair(4864, 1864));
  EXPECT_EQ(saved.peek("editor-2")->x, 2000);
  // The presentation itself is unchanged: click-through, nearly transparent, floating.
  EXPECT_EQ(shell.windows.at("editor-2").settings, presentation_steps(true));
  EXPECT_TRUE(shell.windows.at("editor-2").ignore_cursor);
  // Back to bench from outer capture (centred on its monitor), it leaves the screen again.
  ASSERT_TRUE(capture("editor-2", true));
  // This is the centre of the right monitor for a 1280x720 window: 1920 + (2880 - 1280) / 2 = 2720
  // and (1800 - 720) / 2 = 540.
  shell.windows.at("editor-2").at = {2720, 540};
  ASSERT_TRUE(capture("editor-2", false));
  EXPECT_EQ(shell.windows.at("editor-2").at.x, 4864);
  // The centred position of the capture must not become the saved one, or normal presentation
  // would later put the window at 2720.
  EXPECT_EQ(saved.peek("editor-2")->x, 2000);
  // An ordinary editor too, even when it stands inside the primary monitor.
  ASSERT_TRUE(bench("editor-3", true));
  // With compositing, the same editor at the same place is not moved at all.
  EXPECT_EQ(shell.windows.at("editor-3").at.x, 4864);
  // Normal presentation puts both back.
  ASSERT_TRUE(bench("editor-2", false));
  ASSERT_TRUE(bench("editor-3", false));
  EXPECT_EQ(std::pair(shell.windows.at("editor-2").at.x, shell.windows.at("editor-2").at.y), std::pair(2000, 100));
  EXPECT_EQ(std::pair(shell.windows.at("editor-3").at.x, shell.windows.at("editor-3").at.y), std::pair(100, 100));
  // Monitors left of and above the origin count by their right and bottom edges.
  shell.monitors = {{"above-left", -2560, -1440, 2560, 1440, 2}};
  ASSERT_TRUE(bench("editor-2", true));
  EXPECT_EQ(std::pair(shell.windows.at("editor-2").at.x, shell.windows.at("editor-2").at.y), std::pair(64, 64));
  // Without monitors, or when they cannot be listed, it stays where it is.
  shell.windows.at("editor-2").at = {10, 20};
  shell.monitors.clear();
  ASSERT_TRUE(bench("editor-2", true));
  // A failed monitor listing is not passed on as an error: bench still succeeds and only the move
  // is left out.
  shell.monitors_error = "window 'editor-2' is not open";
  ASSERT_TRUE(bench("editor-2", true));
  EXPECT_EQ(std::pair(shell.windows.at("editor-2").at.x, shell.windows.at("editor-2").at.y), std::pair(10, 20));
}

TEST_F(Presentation, WithoutALabelTheLowestNumberedEditorIsPresented) {
  // Numbers are compared as numbers, since text order would put editor-10 before editor-3. The
  // lower 1 of parked-editor-1 does not count because of its prefix.
  labels = {"main", "editor-10", "editor-3", "editor-07", "parked-editor-1"};
  EXPECT_EQ(*bench(std::nullopt, true), "editor-3");
  labels = {"main", "parked-editor-1"};
  EXPECT_EQ(bench(std::nullopt, true).error(), "no editor window open");
  EXPECT_EQ(bench("editor-9", true).error(), "no window with label 'editor-9'");
}

TEST_F(Presentation, TheRecorderOwningTheSurfaceRefusesBothEntryPoints) {
  const std::string bench_text = "editor bench presentation cannot change while an editor-window recording owns the native SCK surface";
  const std::string outer_text = "outer editor capture presentation cannot change while an in-process editor recorder owns the native surface";
  // Each entry switches one sign of a running recorder on or off, and the loop clears it before
  // the next, so each is shown to be enough by itself.
  const std::function<void(bool)> owners[] = {
      [](bool on) { recording::EDITOR_RECORDING_ACTIVE = on; },
      [](bool on) { recording::EDITOR_RECORDING_FINALIZING = on; },
      [](bool on) {
        // The source names editor-9 while the calls below ask for editor-2: the refusal is not
        // limited to the editor being recorded.
        recording::set_active_editor_recording_label_source(
            on ? std::function<std::optional<std::string>()>([] { return std::optional<std::string>("editor-9"); }) : nullptr);
      },
  };
  for (const auto& own : owners) {
    own(true);
    EXPECT_EQ(bench("editor-2", true).error(), bench_text);
    EXPECT_EQ(capture("editor-2", true).error(), outer_text);
    own(false);
  }
  // The refusals come before any native setting is sent, so the window is left untouched.
  EXPECT_TRUE(shell.windows.at("editor-2").settings.empty());
}

TEST_F(Presentation, OuterCaptureAttestsFromBenchAndAnswersItsRecord) {
  ASSERT_TRUE(bench("editor-2", true));
  const Value answer = *capture("editor-2", true);
  // The exact field counts, 19 here and 10 when switched off, make an added or dropped field fail
  // the test even if no line below names it.
  EXPECT_EQ(answer.size(), 19u);
  EXPECT_EQ(answer["windowId"], 0x2a00001);
  EXPECT_EQ(answer["alpha"], 1.0);
  EXPECT_EQ(answer["windowLevel"], -2147483629);
  EXPECT_EQ(answer["expectedWindowLevel"], -2147483629);
  EXPECT_EQ(answer["presentationMode"], "opaque-click-through-below-desktop");
  // The position is the corner that bench moved the window to, and the size is the inner size
  // given in SetUp.
  EXPECT_EQ(answer["outerBounds"], (Value{{"x", 1920}, {"y", 0}, {"width", 1280}, {"height", 720}}));
  for (const char* key : {"hasShadow", "isKeyWindow", "focusChanged", "globalPointerEvents"}) EXPECT_EQ(answer[key], false) << key;
  EXPECT_EQ(answer["ignoresMouseEvents"], true);
  const Value off = *capture("editor-2", false);
  EXPECT_EQ(off.size(), 10u);
  EXPECT_EQ(off["presentationMode"], "transparent-composited-bench");
  // Switching capture off returns the window to its bench alpha, not to the opaque 1 it had during
  // capture.
  EXPECT_EQ(shell.windows.at("editor-2").presentation.alpha, 0.001);
}

TEST_F(Presentation, AFailedAttestationFallsBackToBench) {
  ASSERT_TRUE(bench("editor-2", false));  // normal: it catches the pointer, so nothing is prepared
  EXPECT_EQ(capture("editor-2", true).error(), "native outer-capture presentation did not attest an opaque, click-through, non-key window");
  // After the failure the window is in bench presentation, although it was in normal presentation
  // before the call.
  EXPECT_EQ(shell.windows.at("editor-2").presentation.alpha, 0.001);
  shell.settings_error = "timed out waiting on channel";
  EXPECT_EQ(bench("editor-2", true).error(), "failed to apply background editor presentation: timed out waiting on channel");
  shell.settings_error.reset();
  // A rejecting status has its own message, distinct from the one for a window that was prepared
  // but did not attest.
  shell.prepare_status = -1;
  EXPECT_EQ(capture("editor-2", true).error(), "native outer-capture presentation rejected the editor window");
}

TEST_F(Presentation, RefusesOtherWindowsAndReadsItsArguments) {
  // A leading zero, the parked prefix and a label without a number each fail the editor label
  // test.
  for (const char* label : {"editor-01", "parked-editor-2", "main"})
    EXPECT_EQ(capture(label, true).error(), fmt::format("'{}' is not an editor window", label));
  EXPECT_EQ(capture("editor-3", true).error(),
            "outer editor capture presentation is restricted to background editors opened by project_open");
  // A background payload is not enough by itself: no window was added for editor-5.
  payloads.store("editor-5", 5, Value{{"backgroundOnly", true}});
  EXPECT_EQ(capture("editor-5", true).error(), "editor window 'editor-5' is not open");
  EXPECT_EQ(parse_capture_presentation_args(Value{{"editorWindow", "editor-2"}}).error(),
            "invalid editor capture presentation arguments: missing field `enabled`");
  EXPECT_EQ(parse_capture_presentation_args(Value{{"enabled", true}}).error(),
            "invalid editor capture presentation arguments: missing field `editorWindow`");
  // Unknown fields are refused even when both required ones are present.
  EXPECT_EQ(parse_capture_presentation_args(Value{{"editorWindow", "editor-2"}, {"enabled", true}, {"x", 1}}).error(),
            "invalid editor capture presentation arguments: unknown field `x`, expected `editorWindow` or `enabled`");
  EXPECT_EQ(parse_capture_presentation_args(*json::parse(R"(["editor-2", true, 3])")).error(),
            "invalid editor capture presentation arguments: invalid length 3, expected fewer elements in array");
  const auto read = parse_capture_presentation_args(Value{{"editorWindow", "editor-2"}, {"enabled", false}});
  EXPECT_EQ(read->editor_window, "editor-2");
  EXPECT_FALSE(read->enabled);
}

}  // namespace
}  // namespace fw::editor
