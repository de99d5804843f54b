#include "editor/editor_close_request.h"

#include <gtest/gtest.h>

#include "editor/editor_teardown_handshake.h"
#include "editor/editor_window_build.h"
#include "editor/fake_editor_shell.h"

namespace fw::editor {
namespace {

using json::Value;

// One built editor, "editor-4" with token 4, and "main" hidden behind it; the virtual clock
// drives the 10 s time-out and the 60 ms release pause.
class CloseRequest : public testing::Test {
 protected:
  void SetUp() override {
    shell.add_window("main");
    ASSERT_TRUE(build_editor_window(system, EditorBuild{"editor-4", Value::object(), std::nullopt, std::nullopt, 4, false}));
    shell.log.clear();
  }
  void close() { (void)shell.close_window("editor-4"); }
  CloseState state() { return system.registries.close_states.get("editor-4")->state->load(); }
  bool open() { return shell.windows.contains("editor-4"); }
  std::vector<std::string> events_heard() { return std::exchange(shell.events, {}); }
  int timeouts_logged() {
    int n = 0;
    for (const auto& line : shell.log_lines)
      n += line == "warn [editor-4] Editor teardown acknowledgement timed out; using bounded native release";
    return n;
  }

  FakeEditorShell shell;
  EditorSystem system{shell};
};

const std::string kEvent = R"(editor-4 editor-teardown-requested {"token":"4"})";

TEST_F(CloseRequest, APageThatNeverAnswersIsReleasedAfterTenSeconds) {
  close();
  close();  // a second click while the page works sends nothing more
  EXPECT_EQ(events_heard(), std::vector<std::string>{kEvent});
  EXPECT_EQ(state(), CloseState::TeardownRequested);
  shell.run_until(9999);
  EXPECT_TRUE(open());
  EXPECT_TRUE(shell.windows.at("editor-4").web_view);

  shell.run_until(10000);
  EXPECT_EQ(state(), CloseState::Releasing);
  EXPECT_FALSE(shell.windows.at("editor-4").visible);
  shell.run_until(10059);
  EXPECT_TRUE(open());
  shell.run_until(10060);
  EXPECT_FALSE(open());
  EXPECT_EQ(timeouts_logged(), 1);
  const std::vector<std::string> release = {"hide editor-4", "eval editor-4 location.replace('about:blank')",
                                            "terminate editor-4", "close view editor-4", "destroyed editor-4"};
  std::vector<std::string> seen;
  for (const auto& line : shell.log)
    if (std::find(release.begin(), release.end(), line) != release.end()) seen.push_back(line);
  EXPECT_EQ(seen, release);
  EXPECT_TRUE(shell.windows.at("main").visible);  // the last editor went
}

TEST_F(CloseRequest, AnAcknowledgedPageIsReleasedWithoutWarning) {
  close();
  ASSERT_TRUE(mark_editor_teardown_ready(system, "editor-4", "4"));
  close();  // the page's own second request
  EXPECT_EQ(events_heard(), std::vector<std::string>{kEvent});
  EXPECT_EQ(state(), CloseState::Releasing);
  EXPECT_FALSE(system.registries.teardown_ready.get("editor-4"));
  shell.run_until(60);
  EXPECT_FALSE(open());
  shell.run_all();
  EXPECT_EQ(timeouts_logged(), 0);
}

TEST_F(CloseRequest, AnAcknowledgementGivenBeforehandReleasesAtOnce) {
  ASSERT_TRUE(mark_editor_teardown_ready(system, "editor-4", "4"));
  close();
  EXPECT_TRUE(events_heard().empty());
  EXPECT_EQ(state(), CloseState::Releasing);
  shell.run_all();
  EXPECT_FALSE(open());
  EXPECT_EQ(shell.now_ms, 60u);  // no time-out was started
  EXPECT_EQ(timeouts_logged(), 0);
}

TEST_F(CloseRequest, ACancelledCloseLeavesTheWindowOpen) {
  close();
  ASSERT_TRUE(cancel_editor_teardown(system, "editor-4", "4"));
  EXPECT_EQ(state(), CloseState::Idle);
  shell.run_all();
  EXPECT_TRUE(open());
  EXPECT_TRUE(shell.windows.at("editor-4").visible);
  EXPECT_EQ(timeouts_logged(), 0);
  close();  // a later close starts a new handshake with the same token
  EXPECT_EQ(events_heard(), (std::vector<std::string>{kEvent, kEvent}));
}

// A handshake started after a cancel gets its own full 10 s: the first one's time-out does nothing.
TEST_F(CloseRequest, EachHandshakeHasItsOwnTimeout) {
  close();
  shell.run_until(4000);
  ASSERT_TRUE(cancel_editor_teardown(system, "editor-4", "4"));
  close();
  shell.run_until(10000);
  EXPECT_EQ(state(), CloseState::TeardownRequested);
  EXPECT_TRUE(open());
  shell.run_until(13999);
  EXPECT_EQ(state(), CloseState::TeardownRequested);
  shell.run_until(14060);
  EXPECT_FALSE(open());
  EXPECT_EQ(timeouts_logged(), 1);
}

TEST_F(CloseRequest, AFailedRequestIsLoggedAndTheWindowStays) {
  shell.emit_error = "no page";
  close();
  EXPECT_EQ(state(), CloseState::Idle);
  EXPECT_EQ(shell.log_lines, std::vector<std::string>{"error [editor-4] failed to request editor teardown: no page"});
  shell.run_all();
  EXPECT_TRUE(open());
  shell.emit_error.reset();
  close();  // the next request starts over
  EXPECT_EQ(events_heard(), std::vector<std::string>{kEvent});
}

// A release meant for an instance that is no longer the label's current one does nothing.
TEST_F(CloseRequest, AReleaseOfAReplacedInstanceDoesNothing) {
  close();
  system.registries.instance_tokens.set("editor-4", 9);
  shell.run_all();
  EXPECT_TRUE(open());
  EXPECT_EQ(state(), CloseState::TeardownRequested);
  EXPECT_EQ(timeouts_logged(), 0);
}

TEST_F(CloseRequest, OnceAllowedTheCloseGoesThrough) {
  const auto record = system.registries.close_states.get("editor-4");
  ASSERT_TRUE(record->state->begin_release(CloseState::Idle));
  close();
  EXPECT_TRUE(open());  // Releasing holds it back
  record->state->allow_close();
  close();
  EXPECT_FALSE(open());
}

}  // namespace
}  // namespace fw::editor
