// Start-up of the bridge and the page's reply command, through the real router and files.
#include "agent_bridge/agent_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/fake_bridge_host.h"
#include "agent_bridge/instance_registration.h"
#include "agent_bridge/temp_data_home.h"
#include "shell/test_runtime.h"

namespace fw::agent_bridge {
namespace {

using testing::read_text;

// Dispatches one command and returns its answer as text. A lost or doubled answer comes back as
// "<0 answers>" or "<2 answers>", so it fails the caller's comparison.
std::string invoke(fw::shell::Router& router, fw::shell::Body body) {
  fw::shell::testing::AnswerLog log;
  fw::shell::Invocation invocation{"write_agent_response", "editor-1", std::move(body), log.responder()};
  EXPECT_TRUE(router.dispatch_app_command(invocation));
  if (log.answers.size() != 1) return "<" + std::to_string(log.answers.size()) + " answers>";
  return fw::shell::testing::describe(log.answers[0]);
}

TEST(WriteAgentResponse, WritesTheTextUnchangedAndAnswersNull) {
  testing::TempDataHome home;
  fw::shell::testing::FakeRuntime runtime;
  fw::shell::Router router(runtime);
  register_commands(router);
  // The content is broken JSON on purpose: finding it unchanged in the file shows that the command
  // neither parses nor reformats it.
  EXPECT_EQ(invoke(router, json::Value{{"content", "{\"id\":\"p\", not json"}}), "value: null");
  EXPECT_EQ(read_text(*agent_bridge_instance_dir() / "response.json"), "{\"id\":\"p\", not json");
  // A missing content is refused by the shell before anything is written.
  EXPECT_TRUE(invoke(router, json::Value::object()).starts_with("error: ")) << invoke(router, json::Value::object());
  // The refused call must leave the earlier reply in place.
  EXPECT_EQ(read_text(*agent_bridge_instance_dir() / "response.json"), "{\"id\":\"p\", not json");
  // The writer's errors reject unchanged.
  std::filesystem::remove(*agent_bridge_instance_dir() / "response.json");
  // A non-empty directory under the reply's name makes the writer's final rename fail, since a
  // file cannot replace a directory.
  std::filesystem::create_directories(*agent_bridge_instance_dir() / "response.json" / "held");
  EXPECT_TRUE(invoke(router, json::Value{{"content", "x"}}).starts_with("error: rename: "));
}

TEST(StartAgentBridgeWatcher, AnswersRequestsOfTheRegisteredFolder) {
  testing::TempDataHome home;
  testing::FakeBridgeHost host;
  ASSERT_TRUE(register_agent_bridge_instance({"0.3.1", std::nullopt, true}));
  const auto folder = *agent_bridge_instance_dir();
  // The callback repeats the registration above with the same values, so a rewritten
  // "instance.json" would say the same.
  auto watcher = start_agent_bridge_watcher(host, folder, [] {
    return register_agent_bridge_instance({"0.3.1", std::nullopt, true});
  });
  ASSERT_TRUE(watcher);
  EXPECT_NE(read_text(folder / "instance.json").find("\"backgroundAgent\": true"), std::string::npos);
  { std::ofstream(folder / "request.tmp") << R"({"id": "s-1", "command": "agent-post-text", "args": {"pid": 1}})"; }
  // Writing under another name and renaming keeps the watcher from reading a half-written request.
  std::filesystem::rename(folder / "request.tmp", folder / "request.json");
  // The request lacks `text`, so it ends while its arguments are read, before any key could be
  // posted to pid 1.
  const std::string expected =
      R"({"command":"agent-post-text","error":"invalid text arguments: missing field `text`","id":"s-1","ok":false})";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The watcher answers in its own time, so this polls for up to ten seconds; the check after the
  // loop then shows what was really in the file.
  while (read_text(folder / "response.json") != expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  EXPECT_EQ(read_text(folder / "response.json"), expected);
  watcher.reset();  // stops and joins, as the quit sequence does
  EXPECT_FALSE(start_agent_bridge_watcher(host, "/nonexistent/fw-bridge", {}));
}

}  // namespace
}  // namespace fw::agent_bridge
