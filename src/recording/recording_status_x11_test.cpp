#include "recording/recording_status.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "recording/x11_input_port.h"

namespace fw::recording {
namespace {

// The rig's Xvfb offers XInput2 and XTest: listening and posting are available.
TEST(X11InputAccess, XvfbOffersXInput2AndXTest) {
  EXPECT_TRUE(x11_input_access().listen_event_access());
  EXPECT_TRUE(x11_input_access().input_posting_available());
  const json::Value status = build_recording_status();
  EXPECT_EQ(status["inputPostingAvailable"], true);
}

// The permission stand-in refuses Input Monitoring: no listener may be installed and the status says
// so; the answer follows the variable at every call rather than keeping its first one.
TEST(X11InputAccess, InputMonitoringFollowsTheDenyList) {
  auto port = open_x11_input_port();
  ASSERT_TRUE(port);
  EXPECT_TRUE((*port)->can_listen());
  ::setenv("FRAMEWELL_DENY_PERMISSIONS", "input-monitoring", 1);
  EXPECT_FALSE((*port)->can_listen());
  EXPECT_FALSE(x11_input_access().listen_event_access());
  EXPECT_EQ(build_recording_status()["clickCaptureStatus"], "input-monitoring-permission-required");
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
  EXPECT_TRUE((*port)->can_listen());
  EXPECT_TRUE(x11_input_access().listen_event_access());
}

}  // namespace
}  // namespace fw::recording
