// The click table, the agents' status object and the pane table.
#include "permissions/permission_rules.h"

#include "permissions/click_tap_flags.h"

#include <gtest/gtest.h>

namespace fw::permissions {
namespace {

// The first two rows set `unavailable` along with `running` to show that the running tap wins. The
// last two differ only in `unavailable` and agree, since that flag counts only with Input
// Monitoring.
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
  // Compared as written text, so the order of the keys is fixed too.
  EXPECT_EQ(json::write(agent_permission_status_value(true, true, click_status(false, true, true))),
            R"({"accessibility":true,"clickStatus":"event-tap-unavailable","clicksRecordable":false,)"
            R"("inputMonitoring":true,"inputMonitoringRestartsApp":true})");
}

// The status now reads the tap state the recording writes, and asks for Input Monitoring only when
// the tap does not run.
TEST(PermissionRules, ClickStatusNowReadsTheTapState) {
  int asked = 0;
  const auto granted = [&] {
    ++asked;
    return true;
  };
  // Expects both tap flags at their initial false, which is why the test puts them back.
  EXPECT_EQ(click_status_now(granted).status, "input-monitoring-granted");
  click_tap_unavailable = true;
  EXPECT_EQ(click_status_now(granted).status, "event-tap-unavailable");
  EXPECT_FALSE(click_status_now(granted).recordable);
  // The unavailable flag is still set, so this also shows a running tap winning over it.
  click_tap_running = true;
  // The three calls above raised the count; from zero, any further call of the check would show.
  asked = 0;
  EXPECT_EQ(click_status_now(granted).status, "event-tap");
  EXPECT_EQ(asked, 0);
  // The flags are shared by the whole process, so leaving them set would change later tests.
  click_tap_running = false;
  click_tap_unavailable = false;
  EXPECT_EQ(click_status_now([] { return false; }).status, "input-monitoring-permission-required");
}

// Names must match whole: a capital letter or a trailing space finds nothing.
TEST(PermissionRules, PanesAreExact) {
  EXPECT_EQ(permission_pane_url("input-monitoring").value_or(""),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent");
  EXPECT_TRUE(permission_pane_url("screen-recording"));
  EXPECT_FALSE(permission_pane_url("Camera"));
  EXPECT_FALSE(permission_pane_url("camera "));
}

}  // namespace
}  // namespace fw::permissions
