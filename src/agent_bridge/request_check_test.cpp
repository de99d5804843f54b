// One check at a time over a real request file: what is answered, what stays silent, and what the
// last handled id becomes. Replies are counted by their renames over "response.json".
#include "agent_bridge/request_check.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "agent_bridge/bridge_paths.h"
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
