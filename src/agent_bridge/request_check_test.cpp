// One check at a time over a real request file: what is answered, what stays silent, and what the
// last handled id becomes. Replies are counted by their renames over "response.json".
#include "agent_bridge/request_check.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/editor_arrival.h"
#include "agent_bridge/fake_bridge_host.h"
#include "agent_bridge/handoff_flag.h"
#include "agent_bridge/response_writer.h"
#include "agent_bridge/temp_data_home.h"

namespace fw::agent_bridge {
namespace {

using testing::read_text;

class RequestCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDOFF_ACTIVE = false;
    folder_ = *agent_bridge_instance_dir();
    ASSERT_TRUE(create_private_dirs(folder_));
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, folder_.c_str(), IN_MOVED_TO);
  }
  void TearDown() override {
    HANDOFF_ACTIVE = false;
    ::close(fd_);
  }

  // Writes the request, runs one check and answers the reply it wrote, or "" when it wrote none.
  std::string check(const std::string& text) {
    { std::ofstream(folder_ / "request.json", std::ios::binary) << text; }
    checker_.check();
    return replies() > 0 ? read_text(folder_ / "response.json") : "";
  }
  int replies() {
    int count = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name) == "response.json") ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }
  std::optional<std::string> last() const { return checker_.last_handled_id(); }

  testing::TempDataHome home_;
  testing::FakeBridgeHost host_;
  std::filesystem::path folder_;
  RequestChecker checker_{host_, *agent_bridge_instance_dir() / "request.json"};
  int fd_ = -1;
};

TEST_F(RequestCheckTest, SilenceRepeatsAndTheLastHandledId) {
  checker_.check();  // no request file yet
  EXPECT_EQ(replies(), 0);
  const std::string first = check(R"({"id": "r-1", "command": "recording-status"})");
  EXPECT_EQ(first, R"({"command":"recording-status","id":"r-1","ok":true,"result":{"recording":false}})");
  EXPECT_EQ(check(R"({"id": "r-1", "command": "recording-status"})"), "");  // unchanged file: handled once
  host_.labels = {"editor-1"};
  EXPECT_EQ(check(R"({"id": "r-1", "command": "get-state"})"), "");        // repeated id, other command
  EXPECT_TRUE(host_.take_emitted().empty());

  struct Silent {
    const char* text;
    std::optional<std::string> last_after;
  };
  const Silent silent[] = {
      {"{not json", "r-1"},                          // parse failure: nothing remembered
      {"{\"id\": \"x\"} trailing", "r-1"},
      {"\xff\xfe{}", "r-1"},                           // not UTF-8
      {R"({"id": "r-2"})", "r-2"},                     // missing command: the id is remembered
      {R"({"id": "r-2", "command": "recording-status"})", "r-2"},  // …so the fixed request stays skipped
      {R"({"id": 7, "command": "recording-status"})", std::nullopt},  // a number is no id: forgotten
      {"[1, 2]", std::nullopt},
  };
  for (const Silent& s : silent) {
    EXPECT_EQ(check(s.text), "") << s.text;
    EXPECT_EQ(last(), s.last_after) << s.text;
  }
  // Forgotten, so r-1 is handled again.
  EXPECT_NE(check(R"({"id": "r-1", "command": "recording-stop"})"), "");
  EXPECT_EQ(last(), "r-1");
}

// An empty id or command is no id or command, but the client that sent it waits: it is told once.
TEST_F(RequestCheckTest, EmptyIdOrCommandIsAnsweredOnce) {
  host_.labels = {"editor-1"};
  const struct {
    const char* text;
    const char* reply;
  } cases[] = {
      {R"({"id": "x", "command": ""})", R"({"command":"","error":"request is missing id or command","id":"x","ok":false})"},
      {R"({"id": "", "command": "get-camera"})",
       R"({"command":"get-camera","error":"request is missing id or command","id":"","ok":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.text), c.reply) << c.text;
    EXPECT_EQ(check(c.text), "") << c.text;  // the unchanged file is not answered again
  }
  EXPECT_TRUE(host_.take_emitted().empty());
}

// The editor that recording-stop opened gets the next editor request once its page listens; one
// that never listens is reported not open when the wait ends. Other windows are never held.
TEST_F(RequestCheckTest, HoldsTheNextRequestForTheEditorJustOpened) {
  host_.labels = {"editor-3", "main"};
  host_.deaf = {"editor-3", "main"};
  expect_editor("editor-3", std::chrono::seconds(10));
  std::thread page([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    host_.hear("editor-3");
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(check(R"({"id": "e-1", "command": "get-state"})"), "");
  page.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  auto emitted = host_.take_emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].label, "editor-3");
  EXPECT_FALSE(awaited_editor().has_value());

  // Nothing awaited: a deaf window is not waited for.
  EXPECT_EQ(check(R"({"id": "e-2", "command": "get-state", "args": {"windowLabel": "main"}})"), "");
  ASSERT_EQ(host_.take_emitted().size(), 1u);

  host_.deaf = {"editor-3"};
  expect_editor("editor-3", std::chrono::milliseconds(200));
  EXPECT_EQ(check(R"({"id": "e-3", "command": "get-state", "args": {"editorWindowLabel": "editor-3"}})"),
            R"({"command":"get-state","error":"window 'editor-3' is not open in this instance; open windows: editor-3, main","id":"e-3","ok":false})");
  EXPECT_TRUE(host_.take_emitted().empty());
}

TEST_F(RequestCheckTest, HandoffGateAndRouting) {
  host_.labels = {"editor-1", "main"};
  HANDOFF_ACTIVE = true;
  EXPECT_EQ(check(R"({"id": "h-1", "command": "recording-stop"})"),
            R"({"command":"recording-stop","error":"The user owns this handoff. Wait for Hand back to AI before continuing.","id":"h-1","ok":false})");
  EXPECT_EQ(check(R"({"id": "h-1", "command": "recording-stop"})"), "");  // refused once
  EXPECT_EQ(check(R"({"id": "h-2", "command": "recording-status"})"),
            R"({"command":"recording-status","id":"h-2","ok":true,"result":{"recording":false}})");
  EXPECT_EQ(check(R"({"id": "h-3", "command": "get-state", "args": null})"), "");
  auto emitted = host_.take_emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].label, "editor-1");
  EXPECT_EQ(json::write(emitted[0].payload), R"({"args":null,"command":"get-state","id":"h-3"})");
  EXPECT_EQ(check(R"({"id": "h-4", "command": "export-video"})"),
            R"({"command":"export-video","error":"The user owns this handoff. Wait for Hand back to AI before continuing.","id":"h-4","ok":false})");
  HANDOFF_ACTIVE = false;
  host_.labels = {"main"};
  EXPECT_EQ(check(R"({"id": "h-5", "command": "export-video"})"),
            R"({"command":"export-video","error":"No Framewell editor is open in the selected app instance. Recording tools still work without an editor.","id":"h-5","ok":false})");
  // A window that closed between the choice and the delivery: the host says so, the client hears it.
  host_.labels = {"editor-1", "main"};
  host_.emit_error = "window editor-1 has closed";
  EXPECT_EQ(check(R"({"id": "h-6", "command": "get-state"})"),
            R"({"command":"get-state","error":"failed to route command to editor-1: window editor-1 has closed","id":"h-6","ok":false})");
}

}  // namespace
}  // namespace fw::agent_bridge
