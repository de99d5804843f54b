// The display power state on the rig's real X server: awake unless DPMS says the monitor is off.
#include "lib/display_power.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace fw {
namespace {

TEST(DisplayPower, AwakeUnlessDpmsPowersTheMonitorDown) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "runs inside the e2e rig";
  int event_base = 0, error_base = 0;
  const bool capable = DPMSQueryExtension(display, &event_base, &error_base) && DPMSCapable(display);
  RecordProperty("dpms_capable", capable ? "yes" : "no");
  EXPECT_FALSE(x11_display_asleep());
  if (capable) {
    DPMSEnable(display);
    for (CARD16 level : {DPMSModeStandby, DPMSModeOff}) {
      DPMSForceLevel(display, level);
      XSync(display, False);
      EXPECT_TRUE(x11_display_asleep()) << level;
    }
    DPMSForceLevel(display, DPMSModeOn);
    XSync(display, False);
    EXPECT_FALSE(x11_display_asleep());
  }
  XCloseDisplay(display);
}

}  // namespace
}  // namespace fw
