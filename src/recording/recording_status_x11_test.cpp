#include "recording/recording_status.h"

#include <gtest/gtest.h>

namespace fw::recording {
namespace {

// The rig's Xvfb offers XInput2 and XTest: listening and posting are available.
TEST(X11InputAccess, XvfbOffersXInput2AndXTest) {
  EXPECT_TRUE(x11_input_access().listen_event_access());
  EXPECT_TRUE(x11_input_access().input_posting_available());
  const json::Value status = build_recording_status();
  EXPECT_EQ(status["inputPostingAvailable"], true);
}

}  // namespace
}  // namespace fw::recording
