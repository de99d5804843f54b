#include "recording/recording_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "recording/x11_input_port.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

// The port reads the key state again only after a key event: a press and a release posted through
// XTest on another connection must still show, each within a bounded wait.
TEST(X11InputPortKeys, FollowPressesAndReleasesPostedElsewhere) {
  auto port = open_x11_input_port();
  ASSERT_TRUE(port);
  Display* poster = XOpenDisplay(nullptr);
  ASSERT_NE(poster, nullptr);
  const KeyCode a = XKeysymToKeycode(poster, XK_a);
  ASSERT_NE(a, 0);
  constexpr std::size_t kVirtualA = 0;
  EXPECT_FALSE((*port)->keys()[kVirtualA]);
  const auto shows = [&](bool down) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      (void)(*port)->pointer();  // as the poller does: the pointer query brings the events in
      if ((*port)->keys()[kVirtualA] == down) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return false;
  };
  for (bool down : {true, false, true, false}) {
    XTestFakeKeyEvent(poster, a, down ? True : False, CurrentTime);
    XSync(poster, False);
    EXPECT_TRUE(shows(down)) << (down ? "press" : "release");
  }
  XCloseDisplay(poster);
}

}  // namespace
}  // namespace fw::recording
