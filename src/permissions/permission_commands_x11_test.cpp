// The nine permission commands through the router, in the rig (Xvfb, D-Bus, PulseAudio), with and
// without FRAMEWELL_DENY_PERMISSIONS.
#include "permissions/permission_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/test_runtime.h"

namespace fw::permissions {
namespace {

// The commands over a fake runtime. `runtime` is declared before `router` because the router is
// built on it, and members are built in the order of their declaration.
struct Rig {
  fw::shell::testing::FakeRuntime runtime;
  fw::shell::Router router{runtime};
  Rig() { register_commands(router); }
  // Dispatching only accepts the call; the handler runs in run_tasks(). Stdout is captured around
  // that step alone, so `last_out` holds what the latest command printed.
  std::string call(const char* name, json::Value args = json::Value::object()) {
    fw::shell::testing::AnswerLog log;
    fw::shell::Invocation invocation{name, "main", fw::shell::Body(std::move(args)), log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation));
    ::testing::internal::CaptureStdout();
    runtime.run_tasks();
    last_out = ::testing::internal::GetCapturedStdout();
    // No answer, or more than one, becomes a text that matches none of the expected values, so a
    // handler that replies twice fails the test as well.
    return log.answers.size() == 1 ? fw::shell::testing::describe(log.answers[0]) : "no single answer";
  }
  std::string last_out;
};

// The variable is removed first, so a deny list inherited from the environment cannot turn these
// answers into refusals.
TEST(PermissionCommands, GrantedInTheRig) {
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
  Rig rig;
  EXPECT_EQ(rig.call("check_permission"), "value: true");
  EXPECT_EQ(rig.last_out, "Screen capture permission (CGPreflight): true\n");
  EXPECT_EQ(rig.call("request_permission"), "value: true");
  EXPECT_EQ(rig.last_out,
            "Requesting screen capture permission (preflight → request → display-stream fallback)…\n"
            "Permission granted: true\n");
  EXPECT_EQ(rig.call("check_microphone_permission"), "value: true");
  EXPECT_EQ(rig.call("request_microphone_permission"), "value: true");
  EXPECT_EQ(rig.call("check_camera_permission"), "value: false");  // no capture node in the rig
  EXPECT_EQ(rig.call("check_platform_support"), "value: true");
  // Only parts of the object are compared, which leaves the accessibility value open.
  const std::string status = rig.call("agent_permission_status");
  EXPECT_NE(status.find(R"("inputMonitoring":true)"), std::string::npos) << status;
  // The keys are written in sorted order, so these two are neighbours and one search covers both.
  EXPECT_NE(status.find(R"("clickStatus":"input-monitoring-granted","clicksRecordable":true)"), std::string::npos);
  EXPECT_EQ(rig.call("open_permission_settings", {{"pane", "camera"}}), "value: null");
  EXPECT_EQ(rig.call("open_permission_settings", {{"pane", "Camera"}}), "error: Unknown permission pane: Camera");
}

// A denied request is refused just like the matching check, so both kinds of command are asked.
TEST(PermissionCommands, EveryRefusalUnderTheDenyList) {
  ::setenv("FRAMEWELL_DENY_PERMISSIONS", "screen-recording,camera,microphone,accessibility,input-monitoring", 1);
  Rig rig;
  EXPECT_EQ(rig.call("check_permission"), "value: false");
  EXPECT_EQ(rig.call("request_permission"), "value: false");
  // Compares from "Permission granted" to the end, so the request line printed earlier does not
  // matter.
  EXPECT_EQ(rig.last_out.substr(rig.last_out.find("Permission granted")), "Permission granted: false\n");
  for (const char* command : {"check_camera_permission", "request_camera_permission", "check_microphone_permission",
                              "request_microphone_permission"}) {
    EXPECT_EQ(rig.call(command), "value: false") << command;
  }
  EXPECT_EQ(rig.call("agent_permission_status"),
            R"(value: {"accessibility":false,"clickStatus":"input-monitoring-permission-required",)"
            R"("clicksRecordable":false,"inputMonitoring":false,"inputMonitoringRestartsApp":true})");
  // Asks the helper directly too, while the deny list is still set.
  EXPECT_EQ(media_permission_authorized("audio"), false);
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
}

}  // namespace
}  // namespace fw::permissions
