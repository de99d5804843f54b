/*
 * Exercises the parked-shell functions against an in-memory host, with no real windows. The fake
 * keeps windows in a map, logs the calls whose order matters and returns whatever failures a test
 * has scripted, so tests can check results, side effects and call order together. Creating a shell
 * leaves its event handler in the fake window; tests then send focus events through it, and a
 * close request runs it for the close and again for the destruction. Hosts and state maps are
 * local to a test or to one table row, so nothing carries over.
 */
#include "editor/parked_shell.h"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fw::editor {
namespace {

// A scripted host: windows in a map, a log of the calls, failures where set.
struct FakeHost final : ParkedShellHost {
  struct Window {
    ParkedShellSpec spec;
    bool visible = false;
    std::function<void(ShellEvent)> handler;
    std::optional<std::pair<std::int32_t, std::int32_t>> frame;
  };
  // The transparent comparator allows lookups by string_view without building a string.
  std::map<std::string, Window, std::less<>> windows;
  // Opening checks, handle lookups, click captures and handler installation are not logged, so the
  // expected orders below leave them out.
  std::vector<std::string> log;
  // Empty means the call succeeds; a set text comes back as its error.
  std::optional<std::string> create_error, native_error, show_error;
  // Non-zero means success, so a test sets 0 to make the native call fail.
  std::int32_t install_result = 1;
  std::int32_t click_result = 1;
  double click_x = 10, click_y = 20;

  bool is_window_open(std::string_view label) override { return windows.contains(label); }
  std::expected<void, std::string> create_plain_window(const ParkedShellSpec& spec) override {
    // Logged before the scripted failure, so a refused build still shows that it was tried.
    log.push_back("create " + spec.label);
    if (create_error) return std::unexpected(*create_error);
    windows[spec.label].spec = spec;
    return {};
  }
  std::expected<FwWindowRef, std::string> native_window(std::string_view label) override {
    // Checked before the map, so the handle can be made to fail while the window is open.
    if (native_error) return std::unexpected(*native_error);
    if (!windows.contains(label)) return std::unexpected("no window");
    return FwWindowRef(0x1000);
  }
  std::int32_t install_freeze_frame(FwWindowRef, const std::uint8_t*, std::int32_t w, std::int32_t h,
                                    std::int32_t) override {
    log.push_back(fmt::format("install {}x{}", w, h));
    return install_result;
  }
  std::int32_t clear_freeze_frame(FwWindowRef) override {
    log.push_back("clear");
    return 1;
  }
  std::int32_t capture_activation_click(FwWindowRef, double* x, double* y) override {
    *x = click_x, *y = click_y;
    return click_result;
  }
  bool on_window_event(std::string_view label, std::function<void(ShellEvent)> handler) override {
    auto it = windows.find(label);
    if (it == windows.end()) return false;
    it->second.handler = std::move(handler);
    return true;
  }
  std::expected<void, std::string> show_window(std::string_view label) override {
    log.push_back(fmt::format("show {}", label));
    if (show_error) return std::unexpected(*show_error);
    windows.find(label)->second.visible = true;
    return {};
  }
  // A close request runs the handler for the close and then for the destruction.
  std::expected<void, std::string> close_window(std::string_view label) override {
    log.push_back(fmt::format("close {}", label));
    auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected("window not found");
    // Copied because the erase below destroys the window that owns the handler, and the handler
    // must still run for the destruction.
    auto handler = it->second.handler;
    if (handler) handler(ShellEvent::CloseRequested);
    // Erased between the two events: at the close request the native window can still be reached,
    // at the destruction it is gone.
    windows.erase(std::string(label));
    if (handler) handler(ShellEvent::Destroyed);
    return {};
  }
  void show_main_if_no_editors_left(std::string_view label) override { log.push_back(fmt::format("main? {}", label)); }
  void request_parked_editor_resume(std::string_view label) override { log.push_back(fmt::format("resume {}", label)); }
  void write_error_line(std::string_view line) override { log.push_back(fmt::format("stderr {}", line)); }

  // The window must exist and have its handler, so call this only after a shell was created; at()
  // throws for an unknown label.
  void event(const std::string& label, ShellEvent e) { windows.at(label).handler(e); }
};

// Four bytes per pixel: a 4 by 2 frame holds 32 bytes, the length the install check expects.
FreezeFrame frame_of(std::uint64_t w, std::uint64_t h) { return {std::vector<std::uint8_t>(w * h * 4, 0x80), w, h}; }

// A state that passes the consistency check for this frame: it has a token, and its recorded size
// equals the frame's. Failure cases start from it and spoil one thing.
ParkedEditorState state_for(const FreezeFrame& frame) {
  ParkedEditorState s;
  s.park_token = 7;
  s.freeze_frame_size = std::pair{frame.width, frame.height};
  s.editor_label = "editor-3";
  s.title = "Framewell — demo";
  s.geometry = {100, 50, 1440, 872, false};
  s.payload = json::Value::object();
  return s;
}

const std::string kShell = "parked-editor-3";

TEST(CreateParkedShell, BuildsFillsRegistersAndShowsTheShell) {
  FakeHost host;
  ParkedEditorStates states;
  const auto frame = frame_of(4, 2);
  ASSERT_TRUE(create_parked_shell(host, states, kShell, state_for(frame), frame));
  // The frame goes in before the window is shown, so the shell does not appear without its
  // picture.
  const std::vector<std::string> order = {"create parked-editor-3", "install 4x2", "show parked-editor-3"};
  EXPECT_EQ(host.log, order);
  const auto& spec = host.windows.at(kShell).spec;
  EXPECT_EQ(spec.title, "Framewell — demo");
  // Position and size come from the state's geometry; 720 and 450 equal the spec's default
  // minimums.
  EXPECT_EQ((std::vector<double>{spec.x, spec.y, spec.width, spec.height, spec.min_width, spec.min_height}),
            (std::vector<double>{100, 50, 1440, 872, 720, 450}));
  const auto entry = states.find(kShell);
  ASSERT_TRUE(entry);
  // No focus event has arrived yet, so there is no click and no flag is set.
  EXPECT_FALSE(entry->activation_click);
  EXPECT_FALSE(entry->source_hidden || entry->focus_armed || entry->resume_requested || entry->resuming);
  EXPECT_EQ(resolve_parked_shell_window(host, states, kShell), kShell);
}

// Each row spoils one precondition or makes one host call fail, then checks the exact error and
// what is left. The rows follow the creation steps: refusals before a window is built, the failed
// build itself, then failures that must close the new window again.
TEST(CreateParkedShell, RefusalsAndFailuresLeaveNothingBehind) {
  const auto frame = frame_of(4, 2);
  struct Case {
    const char* name;
    std::function<void(FakeHost&, ParkedEditorStates&, ParkedEditorState&)> setup;
    std::string error;
    bool builds;  // a window was built (and closed again)
  };
  // In the first row, indexing the map is enough to make the window count as open. The row with
  // another size records 4 by 3 for a 4 by 2 frame.
  const Case cases[] = {
      {"open", [](FakeHost& h, auto&, auto&) { h.windows[kShell]; }, "parked editor window 'parked-editor-3' is already open", false},
      {"entry", [&](auto&, ParkedEditorStates& s, auto&) { s.insert(kShell, state_for(frame)); },
       "parked editor state 'parked-editor-3' already exists", false},
      {"no token", [](auto&, auto&, ParkedEditorState& s) { s.park_token.reset(); },
       "parked editor 'parked-editor-3' has inconsistent freeze-frame state", false},
      {"no size", [](auto&, auto&, ParkedEditorState& s) { s.freeze_frame_size.reset(); },
       "parked editor 'parked-editor-3' has inconsistent freeze-frame state", false},
      {"other size", [](auto&, auto&, ParkedEditorState& s) { s.freeze_frame_size = std::pair{4ull, 3ull}; },
       "parked editor 'parked-editor-3' has inconsistent freeze-frame state", false},
      {"build", [](FakeHost& h, auto&, auto&) { h.create_error = "no display"; },
       "failed to create parked editor shell: no display", false},
      {"native", [](FakeHost& h, auto&, auto&) { h.native_error = "gone"; }, "failed to access parked NSWindow: gone", true},
      {"install", [](FakeHost& h, auto&, auto&) { h.install_result = 0; }, "failed to install native editor freeze frame", true},
      {"show", [](FakeHost& h, auto&, auto&) { h.show_error = "unmapped"; }, "failed to show parked editor shell: unmapped", true},
  };
  for (const auto& c : cases) {
    FakeHost host;
    ParkedEditorStates states;
    auto state = state_for(frame);
    c.setup(host, states, state);
    // Only the row with an existing entry starts with one. That entry belongs to someone else and
    // must survive the refusal; in the other rows none may remain.
    const bool had_entry = states.contains(kShell);
    EXPECT_EQ(create_parked_shell(host, states, kShell, state, frame).error(), c.error) << c.name;
    EXPECT_EQ(states.contains(kShell), had_entry) << c.name;
    if (c.builds) {
      EXPECT_FALSE(host.is_window_open(kShell)) << c.name;
      // The log shows that the window went through a close request.
      EXPECT_NE(std::find(host.log.begin(), host.log.end(), "close parked-editor-3"), host.log.end()) << c.name;
    } else {
      // The build row expects one creation attempt, the refusals none. The conversion to
      // std::string compares the text, not the pointers.
      EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "create parked-editor-3"), c.name == std::string("build"))
          << c.name;
    }
  }
}

TEST(InstallShellFreezeFrame, ChecksTheLengthAgainstTheSize) {
  FakeHost host;
  // 2800 x 1696 x 4 = 18995200 bytes; dropping one byte below must be noticed.
  auto frame = frame_of(2800, 1696);
  EXPECT_TRUE(install_shell_freeze_frame(host, frame, FwWindowRef(1)));
  frame.bytes.pop_back();
  EXPECT_EQ(install_shell_freeze_frame(host, frame, FwWindowRef(1)).error(),
            "freeze-frame buffer length mismatch: expected 18995200, got 18995199");
  // 2^31 x 2^31 x 4 is 2^64, which wraps to 0 in 64 bits. A wrapped product would match this empty
  // buffer, so the overflow has to be caught before the lengths are compared.
  const FreezeFrame huge{{}, 1ull << 31, 1ull << 31};
  EXPECT_EQ(install_shell_freeze_frame(host, huge, FwWindowRef(1)).error(), "freeze-frame buffer size overflow");
  EXPECT_EQ(host.log.size(), 1u);  // only the good frame reached the native call
}

TEST(ParkedShellEvents, FocusRecordsTheFirstClickAndAsksAResumeOnlyWhenArmed) {
  FakeHost host;
  ParkedEditorStates states;
  const auto frame = frame_of(4, 2);
  ASSERT_TRUE(create_parked_shell(host, states, kShell, state_for(frame), frame));
  host.log.clear();

  host.event(kShell, ShellEvent::FocusGained);  // not committed: recorded, nothing asked
  EXPECT_EQ(states.find(kShell)->activation_click, (std::pair{10.0, 20.0}));
  EXPECT_TRUE(host.log.empty());

  states.update(kShell, [](ParkedEditorState& s) { s.focus_armed = true; });
  // Moved so that a second recording would show up as 99.
  host.click_x = 99;
  host.event(kShell, ShellEvent::FocusGained);
  EXPECT_EQ(states.find(kShell)->activation_click, (std::pair{10.0, 20.0}));  // the first one stays
  EXPECT_EQ(host.log, std::vector<std::string>{"resume parked-editor-3"});

  // Either flag alone must hold back another request. Both are reset on each pass so that one is
  // tested at a time, and focus stays armed from above, so the silence is due to the flag.
  for (auto flag : {&ParkedEditorState::resume_requested, &ParkedEditorState::resuming}) {
    states.update(kShell, [&](ParkedEditorState& s) {
      s.resume_requested = s.resuming = false;
      s.*flag = true;
    });
    host.log.clear();
    host.event(kShell, ShellEvent::FocusGained);
    EXPECT_TRUE(host.log.empty());
  }
  host.event(kShell, ShellEvent::FocusLost);
  host.event(kShell, ShellEvent::Other);
  EXPECT_TRUE(host.log.empty());
}

// The first row has a usable position but a result of 0; the other two report success with a
// coordinate that is not finite. The casts give the rows one common type, as the list needs.
TEST(ParkedShellEvents, ClickWithoutAPositionRecordsNone) {
  for (const auto& [result, x] : {std::pair{0, 1.0}, std::pair{1, double(NAN)}, std::pair{1, double(INFINITY)}}) {
    FakeHost host;
    ParkedEditorStates states;
    const auto frame = frame_of(4, 2);
    ASSERT_TRUE(create_parked_shell(host, states, kShell, state_for(frame), frame));
    // Set after creation; the capture is read when focus arrives.
    host.click_result = result;
    host.click_x = x;
    host.event(kShell, ShellEvent::FocusGained);
    EXPECT_FALSE(states.find(kShell)->activation_click);
  }
}

TEST(CloseParkedShell, ClearsClosesRemovesTheEntryAndAsksForMain) {
  FakeHost host;
  ParkedEditorStates states;
  const auto frame = frame_of(4, 2);
  ASSERT_TRUE(create_parked_shell(host, states, kShell, state_for(frame), frame));
  host.log.clear();
  ASSERT_TRUE(close_parked_shell(host, kShell));
  // The first clear comes from the close function. The second comes from the handler at the close
  // request, since the native window can no longer be looked up after the erase.
  const std::vector<std::string> order = {"clear", "close parked-editor-3", "clear", "main? parked-editor-3"};
  EXPECT_EQ(host.log, order);
  EXPECT_FALSE(states.contains(kShell));
  EXPECT_EQ(resolve_parked_shell_window(host, states, kShell).error(), "parked editor window 'parked-editor-3' is not open");
  // On a second close the failed clear is only written to standard error; the close is still
  // tried, and its error is the one returned.
  EXPECT_EQ(close_parked_shell(host, kShell).error(), "window not found");
  // The first close left entries 0 to 3, so index 4 is the first line of the second.
  EXPECT_EQ(host.log[4], "stderr [editor-lifecycle] failed to access parked NSWindow: no window");
}

TEST(CloseParkedShell, AShellWhoseEntryWentStillClosesCleanly) {
  FakeHost host;
  ParkedEditorStates states;
  const auto frame = frame_of(4, 2);
  ASSERT_TRUE(create_parked_shell(host, states, kShell, state_for(frame), frame));
  // Closing must depend on the window alone, not on the entry the handler would look for.
  states.remove(kShell);
  EXPECT_TRUE(close_parked_shell(host, kShell));
  EXPECT_FALSE(host.is_window_open(kShell));
}

TEST(ParkedLabels, MapToEditorLabelsAndResolveOnlyConsistentEntries) {
  EXPECT_EQ(editor_label_for_parked_label("parked-editor-12"), "editor-12");
  // The number needs at least one digit, no leading zero and a value above zero.
  for (const char* bad : {"editor-1", "parked-editor-0", "parked-editor-01", "parked-editor-", "main"})
    EXPECT_EQ(editor_label_for_parked_label(bad).error(), fmt::format("refusing non-parked-editor window label '{}'", bad));

  FakeHost host;
  ParkedEditorStates states;
  host.windows[kShell];
  // No window "main" is open either, yet the label error is reported: the label is checked first.
  EXPECT_EQ(resolve_parked_shell_window(host, states, "main").error(), "refusing non-parked-editor window label 'main'");
  EXPECT_FALSE(resolve_parked_shell_window(host, states, kShell));  // no entry
  auto other = state_for(frame_of(1, 1));
  // The shell label stands for "editor-3", so this entry does not match it.
  other.editor_label = "editor-4";
  states.insert(kShell, other);
  EXPECT_FALSE(resolve_parked_shell_window(host, states, kShell));  // entry names another editor
}

}  // namespace
}  // namespace fw::editor
