// The live window list of the X server: bounded by 5 s while another client holds the server.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>

#include "capture/agent_sources.h"

namespace fw::capture {
namespace {

TEST(LiveWindows, AServerGrabTimesTheListingOut) {
  Display* grabber = XOpenDisplay(nullptr);
  ASSERT_NE(grabber, nullptr);
  ASSERT_TRUE(list_shareable_windows()) << "the list answers while nobody holds the server";
  XGrabServer(grabber);
  XSync(grabber, False);
  const auto listed = list_shareable_windows();
  XUngrabServer(grabber);
  XCloseDisplay(grabber);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "could not enumerate ScreenCaptureKit windows: timed out");
}

}  // namespace
}  // namespace fw::capture
