// The native router: its name set, its refusals, the guard's place and the argument kinds.
#include "agent_bridge/native_router.h"

#include <gtest/gtest.h>

#include <set>

#include "agent_bridge/fake_bridge_host.h"
#include "agent_bridge/project_commands.h"

namespace fw::agent_bridge {
namespace {

std::string route(testing::FakeBridgeHost& host, std::string_view command, const char* args_text) {
  std::string text = "<no answer>";
  int answers = 0;
  route_native_agent_command(host, command, *json::parse(args_text), [&](NativeAnswer answer) {
    ++answers;
    text = answer.outcome ? json::write(*answer.outcome) : answer.outcome.error();
  });
  EXPECT_EQ(answers, 1) << command;
  return text;
}

TEST(NativeRouter, AcceptsExactlyTheFortyEightNames) {
  testing::FakeBridgeHost host;
  std::set<std::string_view> distinct(kNativeAgentCommands.begin(), kNativeAgentCommands.end());
  EXPECT_EQ(distinct.size(), 48u);
  for (std::string_view name : kNativeAgentCommands) {
    EXPECT_TRUE(is_native_agent_command(name));
    EXPECT_FALSE(route(host, name, "{}").starts_with("unknown native agent command")) << name;
  }
  for (std::string_view near : {"Agent-key", "agent-key ", "agent-keys", "agent-", "", "get-state", "AGENT-KEY"}) {
    EXPECT_FALSE(is_native_agent_command(near));
    EXPECT_EQ(route(host, near, "{}"), "unknown native agent command: " + std::string(near));
  }
}

TEST(NativeRouter, ScreenGuardComesBeforeTheArguments) {
  testing::FakeBridgeHost host;
  host.screen_allowed = false;
  for (std::string_view name : {"agent-ui-view", "recording-start", "recording-list-sources"}) {
    EXPECT_EQ(route(host, name, "\"malformed\""), kScreenRecordingRefusal) << name;
  }
  // Other commands do not ask the guard.
  EXPECT_EQ(route(host, "agent-key", "null"), "invalid key arguments: invalid type: null, expected struct AgentKeyArgs");
  host.screen_allowed = true;
  // With access, the listing answers whatever its arguments, and its failure passes through.
  EXPECT_EQ(route(host, "recording-list-sources", "5"), R"({"instanceId":"fake"})");
  host.sources = std::unexpected("could not enumerate ScreenCaptureKit windows: gone");
  EXPECT_EQ(route(host, "recording-list-sources", "null"), "could not enumerate ScreenCaptureKit windows: gone");
}

TEST(NativeRouter, TolerantAndArgumentFreeCommandsTakeAnyValue) {
  testing::FakeBridgeHost host;
  for (const char* args : {"\"now\"", "42", "null", "{\"openEditor\": \"yes\"}", "[1, 2, 3]"}) {
    EXPECT_EQ(route(host, "agent-restore-scene", args), R"({"leftCaptureSelection":false,"restored":[]})") << args;
  }
  for (const char* args : {"\"now\"", "42", "null", "{\"openEditor\": \"yes\"}", "[1, 2, 3]"}) {
    EXPECT_EQ(route(host, "agent-shadow-pointer-clear", args), R"({"acknowledged":true})") << args;
    EXPECT_EQ(route(host, "agent-pointer-approval-status", args), R"({"phase":"idle"})") << args;
    EXPECT_EQ(route(host, "agent-pointer-approval-cancel", args), R"({"cancelled":true})") << args;
  }
  for (const char* args : {"\"now\"", "42", "null", "{\"openEditor\": \"yes\"}", "[1, 2, 3]"}) {
    // Nothing is held here: the stop answers the stopped display whatever its arguments.
    const std::string stopped = route(host, "virtual-capture-display-stop", args);
    EXPECT_NE(stopped.find(R"("operation":"stop")"), std::string::npos) << args << " " << stopped;
    EXPECT_NE(stopped.find(R"("removed":true)"), std::string::npos) << args << " " << stopped;
  }
  // The recording arms answer themselves: status ignores its arguments, the stop tolerates any.
  for (const char* args : {"\"now\"", "42", "null", "{\"openEditor\": \"yes\"}"}) {
    EXPECT_EQ(route(host, "recording-status", args), R"({"recording":false})") << args;
    EXPECT_EQ(route(host, "recording-stop", args), "No recording in progress") << args;
  }
  EXPECT_EQ(route(host, "recording-start-telemetry", "{}"),
            "invalid recording_start_telemetry arguments: missing field `width`");
}

// The external-action commands read their track with the external action driver's one reader.
TEST(NativeRouter, ExternalActionArgumentsAreReadWithTheTrackReader) {
  testing::FakeBridgeHost host;
  const struct {
    const char* command;
    const char* args;
    const char* answer;
  } cases[] = {
      {"external-action-choreography-preflight", R"({"track": {"a": [1]}})",
       "invalid external action preflight arguments: unknown field `a`, expected one of `schemaVersion`, `id`, "
       "`durationMs`, `failurePolicy`, `pointerControl`, `allowPointerTakeover`, `targets`, `actions`"},
      {"external-action-choreography-start",
       R"({"startEpochMs": 1, "expectedTrackHash": "h", "track": ["v", "t", 5, "stop", "background", false, [], [[]]]})",
       "invalid external action start arguments: missing field `type`"},
      {"external-action-choreography-status", "{}", "invalid external action status arguments: missing field `jobId`"},
      {"external-action-choreography-cancel", "[]",
       "invalid external action cancel arguments: invalid length 0, expected struct JobArgs with 1 element"},
  };
  for (const auto& c : cases) EXPECT_EQ(route(host, c.command, c.args), c.answer) << c.command;
}

// The project arms hand their arguments, whatever their type, to the editor windows' handlers and
// pass the answer or text through; without handlers they are not available.
TEST(NativeRouter, ProjectCommandsGoToTheInstalledHandlers) {
  testing::FakeBridgeHost host;
  for (const char* name : {"project-open", "project-close"})
    EXPECT_EQ(route(host, name, "{}"), "agent command " + std::string(name) + " is not available yet");
  std::vector<std::string> seen;
  set_project_command_handlers(ProjectCommandHandlers{
      .open = [&](const json::Value& args, ProjectCommandDone done) {
        seen.push_back("open " + json::write(args));
        done(json::Value{{"editorWindow", "editor-1"}});
      },
      .close = [&](const json::Value& args, ProjectCommandDone done) {
        seen.push_back("close " + json::write(args));
        done(std::unexpected(std::string("project-close requires a string editorWindow")));
      },
  });
  EXPECT_EQ(route(host, "project-open", R"({"projectPath":"/p/A.framewell"})"), R"({"editorWindow":"editor-1"})");
  EXPECT_EQ(route(host, "project-close", "[7]"), "project-close requires a string editorWindow");
  EXPECT_EQ(seen, (std::vector<std::string>{R"(open {"projectPath":"/p/A.framewell"})", "close [7]"}));
  set_project_command_handlers({});
}

// The input commands run over the host's ports and timers: a paced text of the largest size ends
// within the call on the fake host's timers, and "agent-key" reaches every window.
TEST(NativeRouter, InputCommandsRunOverTheHostsPorts) {
  testing::FakeBridgeHost host;
  const json::Value text{{"pid", 9}, {"text", std::string(2000, 'z')}};
  EXPECT_EQ(route(host, "agent-post-text", json::write(text).c_str()), R"({"acknowledged":true,"characters":2000})");
  EXPECT_EQ(route(host, "agent-key", R"({"keyCode": 3})"), R"({"acknowledged":true,"keyCode":3})");
  const auto emitted = host.take_emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].label, "*");
  EXPECT_EQ(emitted[1].payload, (json::Value{{"keyChar", nullptr}, {"keyCode", 3}, {"modifiers", 0}, {"phase", "up"}}));
}

}  // namespace
}  // namespace fw::agent_bridge
