/*
 * Exercises the window build against fake shells that log their calls, so that the tests can
 * compare the order of steps, the resulting window spec and the records left in the registries.
 * One fixture covers ordinary, resumed and background builds with their destruction; a second adds
 * the native side of capture surfaces and occlusion. Most refusals are checked twice over: by
 * their exact text and by the absence of leftovers. The watchdog state is shared by the whole
 * process rather than owned by a fixture, so it is cleared before use.
 */
#include "editor/editor_window_build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diagnostics/watchdog_state.h"
#include "editor/editor_data_store.h"
#include "editor/fake_background_shell.h"
#include "editor/fake_editor_shell.h"
#include "recording/neighbour_state.h"
#include "shell/tray_inputs.h"

namespace fw::editor {
namespace {

using json::Value;

// Every ordinary build hides "main", so the fixture adds that window first. `shell` is declared
// before `system` because the system is constructed from it, and members are initialised in order
// of declaration.
class BuildEditor : public testing::Test {
 protected:
  void SetUp() override {
    shell.add_window("main");
    diagnostics::watchdog_state().with_windows([](auto& windows) { windows.clear(); });
  }

  // Covers new editors only: no geometry and not resuming. The default token 3 fits "editor-3";
  // tests that use several labels pass a token of their own, while resumed builds call
  // build_editor_window directly.
  std::expected<std::string, std::string> build(std::string label, Value payload, EditorInstanceToken token = 3,
                                                std::optional<std::string> title = std::nullopt) {
    return build_editor_window(system, EditorBuild{std::move(label), std::move(payload), std::move(title),
                                                   std::nullopt, token, false});
  }
  // Answers a reference into the fake's window entry and throws when there is none, so build the
  // window first and don't use the result after destroying it.
  const EditorWindowSpec& spec(const std::string& label) { return shell.windows.at(label).spec; }
  // Resume frames are not looked at here; a test of a resumed build has to ask resume_frames.holds
  // as well.
  bool nothing_registered(const std::string& label) {
    return !system.registries.payloads.copy(label) && !shell.windows.contains(label) &&
           !system.registries.instance_tokens.get(label) && !system.registries.close_states.get(label);
  }

  FakeEditorShell shell;
  EditorSystem system{shell};
};

TEST_F(BuildEditor, RefusesLabelsOutsideTheEditorFamily) {
  // Each label breaks the form in its own way: zero, a leading zero, a letter, two foreign
  // prefixes and a missing number.
  for (const char* label : {"editor-0", "editor-07", "editor-x", "parked-editor-3", "probe-1", "editor-"}) {
    EXPECT_EQ(build(label, Value::object()).error(), fmt::format("refusing non-editor window label '{}'", label));
    EXPECT_TRUE(nothing_registered(label)) << label;
  }
  // The counterpart that must pass: a number of two digits is accepted, so the refusals above are
  // not caused by the fixture.
  EXPECT_EQ(*build("editor-12", Value::object(), 12), "editor-12");
}

// The background keys are checked in step order, before anything is stored.
TEST_F(BuildEditor, RefusesBackgroundKeysInStepOrder) {
  const std::string positive = "captureDisplayId must be a positive native CG display id";
  // Each pair is a payload and the first error it must meet. 4294967296 is 2^32, one more than 32
  // bits hold, and fails the id check; 4294967295 still fits and gets as far as the missing
  // profile.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"captureDisplayId": 0})", positive},
      {R"({"captureDisplayId": -5})", positive},
      {R"({"captureDisplayId": 5.0})", positive},
      {R"({"captureDisplayId": "5"})", positive},
      {R"({"captureDisplayId": 4294967296})", positive},
      {R"({"captureDisplayId": 0, "captureProfile": {"logicalWidth": 640, "logicalHeight": 360, "effectiveBackingScale": 1}})",
       positive},
      {R"({"captureDisplayId": 5})", "captureDisplayId requires a hidden background editor with captureProfile"},
      {R"({"captureDisplayId": 4294967295})",
       "captureDisplayId requires a hidden background editor with captureProfile"},
      {R"({"backgroundOnly": "true", "captureProfile": {"logicalWidth": 640, "logicalHeight": 360, "effectiveBackingScale": 1}})",
       "captureProfile is restricted to hidden background editors"},
      {R"({"captureProfile": {"logicalWidth": 640, "logicalHeight": 360, "effectiveBackingScale": 1}, "captureDisplayId": 5})",
       "captureProfile is restricted to hidden background editors"},
      // An invalid profile answers its own text before the display id is looked at.
      {R"({"backgroundOnly": true, "captureProfile": {}, "captureDisplayId": 0})", "captureProfile.logicalWidth must be an integer from 640 to 3840"},
      {R"({"backgroundOnly": true, "captureProfile": "wide"})", "captureProfile must be an object"},
  };
  // The cases share one label, so a window left behind by one refusal would also show up in the
  // next case as "already open".
  for (const auto& [payload, error] : cases) {
    EXPECT_EQ(build("editor-3", *json::parse(payload)).error(), error) << payload;
    EXPECT_TRUE(nothing_registered("editor-3")) << payload;
  }
  // null counts as absent; a string "true" is no background flag.
  for (const char* payload : {R"({"captureDisplayId": null, "captureProfile": null})", R"({"backgroundOnly": "true"})",
                              R"("just text")", "[1, 2]"}) {
    auto built = build("editor-3", *json::parse(payload));
    ASSERT_TRUE(built) << payload << ": " << built.error();
    EXPECT_EQ(spec("editor-3").url, "index.html?window=editor&editorId=editor-3") << payload;
    // The payload is stored as it came, even when it is text or an array and so carries no keys at
    // all.
    EXPECT_EQ(*system.registries.payloads.copy("editor-3"), *json::parse(payload));
    // Frees the label for the next payload, whose build would otherwise be refused because the
    // window is open.
    shell.destroy("editor-3");
  }
}

TEST_F(BuildEditor, AnOpenLabelKeepsItsPayload) {
  ASSERT_TRUE(build("editor-3", Value{{"type", "first"}}));
  // The refusal has to come before the payload is stored; the next line would find "second" if the
  // order were reversed.
  EXPECT_EQ(build("editor-3", Value{{"type", "second"}}).error(), "editor window 'editor-3' is already open");
  EXPECT_EQ(*system.registries.payloads.copy("editor-3"), (Value{{"type", "first"}}));
}

TEST_F(BuildEditor, AnOrdinaryEditorIsBuiltHiddenThenShownLast) {
  ASSERT_EQ(*build("editor-3", Value{{"type", "recording"}}, 3), "editor-3");
  const EditorWindowSpec& s = spec("editor-3");
  EXPECT_EQ(s.url, "index.html?window=editor&editorId=editor-3");
  EXPECT_EQ(s.title, "Framewell \u2014 Editor 3");
  EXPECT_EQ(std::pair(s.width, s.height), std::pair(1400.0, 900.0));
  EXPECT_EQ(std::pair(s.min_width, s.min_height), std::pair(720.0, 450.0));
  EXPECT_TRUE(s.center);
  // A window centred by the shell gets no position; x and y are set only for a geometry or a
  // virtual capture display.
  EXPECT_FALSE(s.x);
  EXPECT_TRUE(s.decorations);
  EXPECT_TRUE(s.focus);
  EXPECT_FALSE(s.maximized);
  // The whole log is compared, so an extra call or a changed order fails too. "main" is hidden
  // before the editor is shown.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"create editor-3", "webgpu editor-3", "hide main", "show+focus editor-3"}));
  EXPECT_FALSE(shell.windows.at("main").visible);
  EXPECT_EQ(system.registries.instance_tokens.get("editor-3"), 3u);
  const auto record = system.registries.close_states.get("editor-3");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->token, 3u);
  EXPECT_EQ(record->state->load(), CloseState::Idle);

  // The lambda returns the entry by value, so the comparisons below work on a copy outside the
  // access to the shared state.
  const auto watched = diagnostics::watchdog_state().with_windows([](auto& w) { return w.at("editor-3"); });
  EXPECT_EQ(watched.kind, "editor");
  EXPECT_EQ(watched.url, s.url);
  EXPECT_EQ(watched.title, s.title);
  // Both times can be compared with the clock now because the fake's time has not moved since the
  // build.
  EXPECT_EQ(watched.registered_ms, shell.wall_clock_ms());
  EXPECT_EQ(watched.last_heartbeat_ms, shell.wall_clock_ms());
}

TEST_F(BuildEditor, TitlesAndDataFolders) {
  ASSERT_TRUE(build("editor-4", Value::object(), 4, "Clip"));
  EXPECT_EQ(spec("editor-4").title, "Clip");
  ASSERT_TRUE(build("editor-5", Value::object(), 5, ""));
  EXPECT_EQ(spec("editor-5").title, "Framewell \u2014 Editor 5");
  // Computes the expected folder from the same process id, time and token as the build. It matches
  // only while the fake's clock stands still; the folders of editors 4 and 5 then differ by the
  // token alone.
  const auto folder = [&](EditorInstanceToken token) {
    return std::filesystem::path("/stores") /
           data_store_uuid(editor_data_store_identifier(shell.pid, shell.time_ns, token));
  };
  EXPECT_EQ(spec("editor-4").data_directory, folder(4));
  EXPECT_EQ(spec("editor-5").data_directory, folder(5));
  shell.store_root.reset();  // no data folder: the shared store
  ASSERT_TRUE(build("editor-6", Value::object(), 6));
  EXPECT_FALSE(spec("editor-6").data_directory);
}

TEST_F(BuildEditor, PlacementOnTheVirtualCaptureDisplay) {
  // The first frame is exactly the default window size, so both offsets are 0. In the second,
  // (1200 - 1400) / 2 and (800 - 900) / 2 are negative. In the third they are (1920 - 1400) / 2 =
  // 260 and (1080 - 900) / 2 = 90, added to a negative origin.
  const std::pair<DisplayFrame, std::pair<double, double>> cases[] = {
      {{0, 0, 1400, 900}, {0, 0}},
      {{100, 50, 1200, 800}, {100, 50}},  // offsets clamped to 0
      {{-1920, 0, 1920, 1080}, {-1920 + 260, 90}},
  };
  EditorInstanceToken token = 10;
  for (const auto& [frame, at] : cases) {
    shell.display = frame;
    const std::string label = fmt::format("editor-{}", token);
    // The label was formatted before the increment, so label and token carry the same number in
    // each round: 10, 11 and 12.
    ASSERT_TRUE(build(label, Value::object(), token++));
    EXPECT_EQ(spec(label).x, at.first);
    EXPECT_EQ(spec(label).y, at.second);
    EXPECT_FALSE(spec(label).center);
  }
  shell.display = DisplayFrame{0, 0, 0, 900};  // no width: the shell centres
  ASSERT_TRUE(build("editor-20", Value::object(), 20));
  EXPECT_TRUE(spec("editor-20").center);
}

TEST_F(BuildEditor, ABackgroundEditorStaysHiddenAndLeavesMainAlone) {
  ASSERT_TRUE(build("editor-3", Value{{"backgroundOnly", true}}));
  const EditorWindowSpec& s = spec("editor-3");
  EXPECT_EQ(s.url, "index.html?window=editor&editorId=editor-3&background=true");
  EXPECT_FALSE(s.focus);
  // Neither centred nor positioned: placement returns at once for a background editor and leaves
  // the spec's defaults.
  EXPECT_FALSE(s.center);
  EXPECT_FALSE(s.x);
  // Compared with an ordinary editor, "hide main" and "show+focus" are missing, and a tray refresh
  // follows because the list of open background editors changed.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"create editor-3", "webgpu editor-3", "refresh tray"}));
  EXPECT_TRUE(shell.windows.at("main").visible);
  EXPECT_EQ(system.registries.instance_tokens.get("editor-3"), 3u);
  EXPECT_EQ(system.background.open_names.snapshot(), (std::map<std::string, std::string>{{"editor-3", "Editor 3"}}));
  // The tray reads these names through a free function rather than the fixture's system, so the
  // destruction below must empty both places.
  EXPECT_EQ(shell::capturing_editor_names(), std::vector<std::string>{"Editor 3"});
  shell.destroy("editor-3");
  EXPECT_TRUE(system.background.open_names.snapshot().empty());
  EXPECT_TRUE(shell::capturing_editor_names().empty());
}

TEST_F(BuildEditor, AResumedEditorIsBuiltAtItsGeometryWithoutToken) {
  // Geometry and background together: the maximized flag is taken over although the frame itself
  // is not used. Token 9 differs from the label's number 3 to show which of the two is recorded.
  auto built = build_editor_window(system, EditorBuild{"editor-3", Value{{"backgroundOnly", true}}, "Clip",
                                                       EditorGeometry{10, 20, 1000, 700, true}, 9, true});
  ASSERT_TRUE(built) << built.error();
  const EditorWindowSpec& s = spec("editor-3");
  EXPECT_EQ(s.url, "index.html?window=editor&editorId=editor-3&resuming=true&background=true");
  EXPECT_EQ(editor_window_url("editor-3", true, false), "index.html?window=editor&editorId=editor-3&resuming=true");
  EXPECT_TRUE(s.maximized);
  EXPECT_FALSE(shell.windows.at("editor-3").visible);
  // A resumed build leaves instance_tokens alone, but its close state and resume frame are
  // registered under the new token.
  EXPECT_FALSE(system.registries.instance_tokens.get("editor-3"));
  EXPECT_EQ(system.registries.close_states.get("editor-3")->token, 9u);
  EXPECT_TRUE(system.registries.resume_frames.holds("editor-3", 9));

  // The next resume uses token 11 and would be refused if the frame for token 9 were still
  // pending, so its success also shows that destruction released that frame.
  shell.destroy("editor-3");
  auto ordinary = build_editor_window(system, EditorBuild{"editor-3", Value::object(), std::nullopt,
                                                          EditorGeometry{10, 20, 1000, 700, false}, 11, true});
  ASSERT_TRUE(ordinary) << ordinary.error();
  EXPECT_EQ(spec("editor-3").x, 10);
  EXPECT_EQ(spec("editor-3").y, 20);
  EXPECT_EQ(std::pair(spec("editor-3").width, spec("editor-3").height), std::pair(1000.0, 700.0));
  EXPECT_FALSE(shell.windows.at("editor-3").visible);  // the resume shows it, not the build
}

TEST_F(BuildEditor, AResumeConflictRemovesThePayloadItStored) {
  // Instance 7 already waits for its resume when instance 9 is built. The refused build may take
  // back its own payload but not the frame of 7.
  ASSERT_TRUE(system.registries.resume_frames.register_resume_frame("editor-3", 7));
  auto refused = build_editor_window(system, EditorBuild{"editor-3", Value::object(), std::nullopt, std::nullopt, 9, true});
  EXPECT_EQ(refused.error(), "editor 'editor-3' already has a pending resume for instance 7");
  EXPECT_FALSE(system.registries.payloads.copy("editor-3"));
  EXPECT_TRUE(system.registries.resume_frames.holds("editor-3", 7));
}

// A failed window creation leaves nothing behind, the resume frame included, so that the next
// resume of the label is not refused as pending.
TEST_F(BuildEditor, AFailedCreationUndoesItsRecords) {
  shell.create_error = "no display";
  auto failed = build_editor_window(system, EditorBuild{"editor-3", Value::object(), std::nullopt, std::nullopt, 9, true});
  EXPECT_EQ(failed.error(), "Failed to create editor window: no display");
  EXPECT_TRUE(nothing_registered("editor-3"));
  EXPECT_FALSE(system.registries.resume_frames.holds("editor-3", 9));
  shell.create_error.reset();
  // The retry uses a new token and succeeds, which needs both the payload and the frame of token 9
  // to be gone.
  EXPECT_TRUE(build_editor_window(system, EditorBuild{"editor-3", Value::object(), std::nullopt, std::nullopt, 10, true}));
}

// The destruction of an instance removes its own records, shows "main" once no editor is left
// and deletes the instance's data store.
TEST_F(BuildEditor, DestructionCleansUpByToken) {
  // Two ordinary editors around a background one, so the test can tell "no editor left" from "no
  // ordinary editor left" when deciding about "main".
  ASSERT_TRUE(build("editor-1", Value::object(), 1));
  ASSERT_TRUE(build("editor-2", Value{{"backgroundOnly", true}}, 2));
  ASSERT_TRUE(build("editor-3", Value::object(), 3));
  // The build does not set this record; it is put in by hand so that its removal can be observed.
  system.registries.teardown_ready.set("editor-3", 3);
  shell.log.clear();

  shell.destroy("editor-3");
  EXPECT_FALSE(system.registries.payloads.copy("editor-3"));
  EXPECT_FALSE(system.registries.instance_tokens.get("editor-3"));
  EXPECT_FALSE(system.registries.close_states.get("editor-3"));
  EXPECT_FALSE(system.registries.teardown_ready.get("editor-3"));
  EXPECT_FALSE(diagnostics::watchdog_state().with_windows([](auto& w) { return w.contains("editor-3"); }));
  EXPECT_FALSE(shell.windows.at("main").visible);  // editor-1 is left
  // The store is removed by a scheduled task, not inside the destruction, so the queue must run
  // before the log is compared.
  shell.run_all();
  const std::string uuid3 = data_store_uuid(editor_data_store_identifier(shell.pid, shell.time_ns, 3));
  EXPECT_EQ(shell.log, (std::vector<std::string>{"destroyed editor-3", "remove store " + uuid3 + " at 0"}));

  // A newer instance of the label keeps its records when the older one goes.
  system.registries.instance_tokens.set("editor-1", 5);
  system.registries.close_states.set("editor-1", CloseStateRecord{5, std::make_shared<EditorCloseState>()});
  // The window's handlers still hold token 1 while the registries now hold 5, so the clean-up
  // finds no match and leaves both records in place.
  shell.destroy("editor-1");
  EXPECT_EQ(system.registries.instance_tokens.get("editor-1"), 5u);
  EXPECT_EQ(system.registries.close_states.get("editor-1")->token, 5u);
  // Only the background editor is left: "main" comes back.
  EXPECT_TRUE(shell.windows.at("main").visible);

  // "main" is hidden again by hand; otherwise it would still be visible from the step before and
  // the last check could not tell the cases apart.
  shell.windows.at("main").visible = false;
  shell.destroy("editor-2");  // a background editor never brings "main" back
  EXPECT_FALSE(shell.windows.at("main").visible);
}

TEST_F(BuildEditor, MainStaysHiddenInTheseCases) {
  // Builds the only editor, which hides "main", sets up one obstacle, destroys the editor and
  // answers whether "main" came back. The answer is read before the obstacles are cleared, so each
  // call starts from the same state.
  const auto destroy_last = [&](auto&& arrange) {
    EXPECT_TRUE(build("editor-1", Value::object(), 1));
    arrange();
    shell.destroy("editor-1");
    const bool shown = shell.windows.at("main").visible;
    shell.windows.erase("parked-editor-9");
    system.registries.opens_in_flight = 0;
    shell.background_agent = false;
    return shown;
  };
  // One obstacle per call: a parked editor window, an open in flight, a background agent. The
  // final call has none and must show "main", which proves that the obstacles made the difference.
  EXPECT_FALSE(destroy_last([&] { shell.add_window("parked-editor-9", false); }));
  EXPECT_FALSE(destroy_last([&] { system.registries.opens_in_flight = 1; }));
  EXPECT_FALSE(destroy_last([&] { shell.background_agent = true; }));
  EXPECT_TRUE(destroy_last([] {}));
}

TEST_F(BuildEditor, AStoreThatCannotBeRemovedIsLeftForTheNextLaunch) {
  ASSERT_TRUE(build("editor-1", Value::object(), 1));
  // Five failures use up all the attempts seen below. They fall at 0, 100, 600, 2600 and 12600, so
  // the waits between them are 100, 500, 2000 and 10000.
  shell.store_removal_failures = 5;
  shell.log.clear();
  testing::internal::CaptureStderr();
  shell.destroy("editor-1");
  // Stops one tick before the last attempt: nothing may be reported while a retry is still to
  // come.
  shell.run_until(12599);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  shell.run_all();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[editor-lifecycle] deferred data-store cleanup for editor-1; launch cleanup will retry\n");
  // Keeps only the time of each attempt, which is the text after the last space of a "remove
  // store" line.
  std::vector<std::string> attempts;
  for (const auto& line : shell.log)
    if (line.starts_with("remove store")) attempts.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(attempts, (std::vector<std::string>{"0", "100", "600", "2600", "12600"}));
}

TEST(EditorDataStore, IdentifierBytesAndUuidText) {
  // The process id's four bytes are XORed onto the first four of the time, the other four time
  // bytes follow, and the token fills the last eight, all with the high byte first. 0x12 ^ 0x01 =
  // 0x13 and 0x78 ^ 0x04 = 0x7c, hence the text starting with 1336557c.
  const DataStoreId id = editor_data_store_identifier(0x12345678, 0x0102030405060708ull, 7);
  const DataStoreId expected = {0x12 ^ 0x01, 0x34 ^ 0x02, 0x56 ^ 0x03, 0x78 ^ 0x04, 0x05, 0x06, 0x07, 0x08,
                                0,           0,           0,           0,           0,    0,    0,    7};
  EXPECT_EQ(id, expected);
  EXPECT_EQ(data_store_uuid(id), "1336557c-0506-0708-0000-000000000007");
  // Two builds of one process at one instant still differ: the token does.
  EXPECT_NE(editor_data_store_identifier(1, 99, 1), editor_data_store_identifier(1, 99, 2));
}

TEST(EditorWatchdog, AnExistingEntryKeepsItsRegistrationTime) {
  diagnostics::watchdog_state().with_windows([](auto& w) { w.clear(); });
  register_editor_with_crash_watchdog("editor-1", "a", "A", 100);
  // The missing URL replaces "a" instead of keeping it. The heartbeat moves to 250 while the
  // registration time stays 100.
  register_editor_with_crash_watchdog("editor-1", std::nullopt, "B", 250);
  register_editor_with_crash_watchdog("render-window-1", "r", "R", 100);
  const auto state = diagnostics::watchdog_state().with_windows([](auto& w) { return w; });
  ASSERT_EQ(state.size(), 1u);
  const auto& e = state.at("editor-1");
  EXPECT_EQ(std::tuple(e.kind, e.url, e.title, e.registered_ms, e.last_heartbeat_ms),
            std::tuple(std::string("editor"), std::optional<std::string>(), std::optional<std::string>("B"),
                       std::uint64_t{100}, std::uint64_t{250}));
  diagnostics::unregister_crash_watchdog("editor-1");
  EXPECT_TRUE(diagnostics::watchdog_state().with_windows([](auto& w) { return w.empty(); }));
}

}  // namespace
}  // namespace fw::editor

namespace fw::editor {
namespace {

using json::Value;

// The background branch with its native side: capture surface, occlusion, bench presentation.
class BuildBackgroundEditor : public testing::Test {
 protected:
  void SetUp() override {
    // Connects the fake native side; the background steps of the build then act on it and their
    // calls appear in native.log.
    system.background.shell = &native;
    // One monitor at scale 1: a profile with scale 2 cannot be native on it, which is what leads
    // to the plate warning.
    native.monitors = {{"screen", 0, 0, 2880, 1800, 1}};
    diagnostics::watchdog_state().with_windows([](auto& windows) { windows.clear(); });
  }
  std::expected<std::string, std::string> build(Value payload, std::optional<std::string> title = std::nullopt) {
    return build_editor_window(system, EditorBuild{"editor-5", std::move(payload), std::move(title), std::nullopt, 5, false});
  }
  // Only the backing scale varies. The logical size stays 1280 by 720, so scale 2 asks for 2560 by
  // 1440 pixels.
  static Value profiled(double scale) {
    return Value{{"backgroundOnly", true},
                 {"captureProfile", {{"logicalWidth", 1280}, {"logicalHeight", 720}, {"effectiveBackingScale", scale}}}};
  }
  // Looks at the window, the payload and the token. The resume frame is left out because the
  // builds of this fixture are not resumes.
  bool left_nothing() {
    return !shell.windows.contains("editor-5") && !system.registries.payloads.copy("editor-5") &&
           !system.registries.instance_tokens.get("editor-5");
  }

  FakeEditorShell shell;
  FakeBackgroundShell native;
  EditorSystem system{shell};
};

TEST_F(BuildBackgroundEditor, SizesAttestsAndBenchesAProfiledEditorWithTheWarning) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(*build(profiled(2), "Framewell \u2014 Demo \u2014 Take 2"), "editor-5");
  const std::string err = testing::internal::GetCapturedStderr();
  // The surface is moved, sized and zoomed before occlusion is attested, and presentation comes
  // last. On the monitor of scale 1 the page needs zoom 2 to fill 2560 by 1440.
  EXPECT_EQ(native.log, (std::vector<std::string>{"move editor-5 0,0", "inner editor-5 2560x1440", "zoom editor-5 2",
                                                  "occlusion editor-5", "move editor-5 0,0", "present editor-5 9",
                                                  "ignore-cursor editor-5 true"}));
  EXPECT_EQ(native.windows.at("editor-5").settings, presentation_steps(true));
  // The frame stays because no captureDisplayId is named; only a named display removes the
  // decorations.
  EXPECT_TRUE(shell.windows.at("editor-5").spec.decorations);
  const std::string warning = *system.background.plate_warnings.take("editor-5");
  EXPECT_TRUE(warning.ends_with(" Attach a Retina (2x) display for a genuinely native 2x capture.")) << warning;
  EXPECT_NE(err.find("[framewell] " + warning + "\n"), std::string::npos) << err;
  // The first take removed the warning, so it is handed out once and a second reader gets nothing.
  EXPECT_FALSE(system.background.plate_warnings.take("editor-5"));
  // Only the leading application name is cut from the title; the later em dash belongs to the name
  // and stays.
  EXPECT_EQ(system.background.open_names.snapshot().at("editor-5"), "Demo \u2014 Take 2");
}

TEST_F(BuildBackgroundEditor, ARetinaMonitorOrADisplayIdBringsNoWarning) {
  // A second monitor at scale 2 can show the profile natively, so the same build as before now
  // brings no warning.
  native.monitors = {{"screen", 0, 0, 2880, 1800, 1}, {"retina", 2880, 0, 5120, 2880, 2}};
  ASSERT_TRUE(build(profiled(2)));
  EXPECT_FALSE(system.background.plate_warnings.take("editor-5"));
  shell.destroy("editor-5");
  // Back to the single monitor of scale 1, so that the second build depends on the named display 9
  // and not on the Retina monitor.
  native.monitors = {{"screen", 0, 0, 2880, 1800, 1}};
  native.display_list = {{0, 0, 1920, 1080, 1, 9, 1920, 1080}};
  Value named = profiled(1);
  named["captureDisplayId"] = 9;
  ASSERT_TRUE(build(named));
  EXPECT_FALSE(system.background.plate_warnings.take("editor-5"));
  EXPECT_FALSE(shell.windows.at("editor-5").spec.decorations);
}

// Only a background agent draws its windows at the named display's scale, and only while no other
// profiled editor is open (its surface would change size); otherwise the page is zoomed.
TEST_F(BuildBackgroundEditor, ABackgroundAgentAloneWithItDrawsAtTheNamedDisplaysScale) {
  // The profile asks for scale 2, and window scale times page zoom must give it in every case: 2 x
  // 1 for the lone agent, 1 x 2 for the other two.
  struct Case {
    bool agent, other_profiled;
    double scale, zoom;
  } cases[] = {{true, false, 2, 1}, {false, false, 1, 2}, {true, true, 1, 2}};
  native.display_list = {{-1400, 0, 1400, 900, 2, 9, 2800, 1800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.agent << c.other_profiled);
    shell.background_agent = c.agent;
    // Both fakes and the payload of "editor-3" are reset, so that a profiled editor from one round
    // cannot influence the next.
    shell.windows.clear();
    native.windows.clear();
    system.registries.payloads.remove_if_current("editor-3", 3);
    if (c.other_profiled) {
      // The subscript alone creates an empty window entry, which makes "editor-3" count as open;
      // the payload stored next marks it as profiled.
      shell.windows["editor-3"];
      system.registries.payloads.store("editor-3", 3, profiled(1));
    }
    Value named{{"backgroundOnly", true}, {"captureDisplayId", 9},
                {"captureProfile", {{"logicalWidth", 1400}, {"logicalHeight", 900}, {"effectiveBackingScale", 2}}}};
    ASSERT_TRUE(build(named));
    EXPECT_EQ(native.windows.at("editor-5").scale, c.scale);
    EXPECT_EQ(native.windows.at("editor-5").zoom, c.zoom);
    shell.destroy("editor-5");
  }
}

TEST_F(BuildBackgroundEditor, AFailedSurfaceOcclusionOrPresentationLeavesNothing) {
  // The profile's scale 1 divided by the monitor's scale 3 gives the zoom of 0.333, below the
  // lower limit of 0.5.
  native.monitors = {{"screen", 0, 0, 2880, 1800, 3}};  // zoom 1/3 is out of range
  EXPECT_EQ(build(profiled(1)).error(),
            "required background editor page zoom 0.3333333333333333 is outside the supported 0.5..4 range");
  EXPECT_TRUE(left_nothing());
  native.monitors = {{"screen", 0, 0, 2880, 1800, 1}};
  for (std::int32_t status : {0, -2}) {
    native.occlusion_status = status;
    EXPECT_EQ(build(Value{{"backgroundOnly", true}}).error(),
              fmt::format("background editor WebKit occlusion override was not attested (status {})", status));
    EXPECT_TRUE(left_nothing());
  }
  // Status 1 is the accepted answer, so the failures that follow come from the call itself and not
  // from the status.
  native.occlusion_status = 1;
  // The two kinds of failure have different texts: a timeout is reported with a fixed wording, a
  // failed hand-over with the message it carries.
  native.occlusion_failure = MainCallFailure{MainCallFailure::Kind::TimedOut, ""};
  EXPECT_EQ(build(Value{{"backgroundOnly", true}}).error(),
            "timed out attesting background editor WebKit occlusion policy: timed out waiting on channel");
  native.occlusion_failure = MainCallFailure{MainCallFailure::Kind::HandOver, "loop ended"};
  EXPECT_EQ(build(Value{{"backgroundOnly", true}}).error(),
            "failed to configure background editor WebKit occlusion policy: loop ended");
  native.occlusion_failure.reset();
  // With occlusion passing again, the build gets as far as the presentation, which is refused
  // while a recording is active. The flag is global and must be reset below, or later background
  // builds would fail.
  recording::EDITOR_RECORDING_ACTIVE = true;
  EXPECT_EQ(build(Value{{"backgroundOnly", true}}).error(),
            "failed to keep background editor composited: editor bench presentation cannot change while an "
            "editor-window recording owns the native SCK surface");
  recording::EDITOR_RECORDING_ACTIVE = false;
  EXPECT_TRUE(left_nothing());
}

// A page whose web process ended comes back from its last save, told so; the export it ran fails
// (and the page is told that too). A closing editor is left to its teardown.
TEST_F(BuildEditor, AnEndedPageIsReloadedAndItsExportFailed) {
  std::vector<std::string> failed;
  bool running = true;
  // The return value tells whether an export was running. `running` is captured by reference, so
  // changing it between the two page ends changes the answer.
  system.fail_window_export = [&](const std::string& label, std::string text) {
    failed.push_back(label + ": " + text);
    return running;
  };
  ASSERT_TRUE(build("editor-4", Value::object(), 4));
  ASSERT_TRUE(build("editor-5", json::parse(R"({"backgroundOnly": true})").value(), 5));
  shell.log.clear();
  shell.end_page("editor-4", "crashed");
  running = false;
  shell.end_page("editor-5", "exceeded its memory limit");
  // The running export turns the marker into reloaded=export, otherwise it is reloaded=true. The
  // rest of the URL is kept, including the background flag of "editor-5".
  EXPECT_THAT(shell.log, testing::ElementsAre(
                             "load editor-4 index.html?window=editor&editorId=editor-4&reloaded=export",
                             "load editor-5 index.html?window=editor&editorId=editor-5&background=true&reloaded=true"));
  // The export callback is asked for both editors, even though only the first had an export to
  // fail.
  EXPECT_THAT(failed, testing::ElementsAre("editor-4: Export failed: the editor's page stopped during the export",
                                           "editor-5: Export failed: the editor's page stopped during the export"));
  EXPECT_THAT(shell.log_lines, testing::Contains(
                                   "error [editor-4] the editor's web process crashed; reloading the page from the last "
                                   "save, its export failed"));

  shell.log.clear();
  // Once teardown is requested, the end of the page causes no load; a warning in the log is all
  // that remains of it.
  system.registries.close_states.get("editor-4")->state->request_teardown();
  shell.end_page("editor-4", "crashed");
  EXPECT_TRUE(shell.log.empty());
  EXPECT_THAT(shell.log_lines, testing::Contains("warn [editor-4] the editor's web process crashed while it closes; the close goes on"));
}

}  // namespace
}  // namespace fw::editor
