// The click table, the agents' status object and the pane table.
#include "permissions/permission_rules.h"

#include <gtest/gtest.h>

namespace fw::permissions {
namespace {

TEST(PermissionRules, ClickTableFirstRowWins) {
  struct Case {
    bool running, monitoring, unavailable;
    const char* status;
    bool recordable;
  };
  const Case cases[] = {
      {true, false, true, "event-tap", true},
      {true, true, true, "event-tap", true},
      {false, true, true, "event-tap-unavailable", false},
      {false, true, false, "input-monitoring-granted", true},
      {false, false, true, "input-monitoring-permission-required", false},
      {false, false, false, "input-monitoring-permission-required", false},
  };
  for (const Case& c : cases) {
    const ClickStatus got = click_status(c.running, c.monitoring, c.unavailable);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.recordable, c.recordable);
  }
  EXPECT_EQ(json::write(agent_permission_status_value(true, true, false, true)),
            R"({"accessibility":true,"clickStatus":"event-tap-unavailable","clicksRecordable":false,)"
            R"("inputMonitoring":true,"inputMonitoringRestartsApp":true})");
}

TEST(PermissionRules, PanesAreExact) {
  EXPECT_EQ(permission_pane_url("input-monitoring").value_or(""),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent");
  EXPECT_TRUE(permission_pane_url("screen-recording"));
  EXPECT_FALSE(permission_pane_url("Camera"));
  EXPECT_FALSE(permission_pane_url("camera "));
}

}  // namespace
}  // namespace fw::permissions
