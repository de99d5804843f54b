// The export activity's C functions where nothing is available: no session or system bus and no X
// display. The token still comes, holds nothing and is given back.
#include <cstdlib>

#include <gtest/gtest.h>

#include "export_helpers.h"
#include "export_helpers/export_activity.h"

namespace {

// Guards the contract that an export never fails for want of a desktop service.
TEST(ExportActivity, ATokenComesEvenWithNothingToHold) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/framewell-test-bus", 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/framewell-test-bus", 1);
  ::unsetenv("DISPLAY");
  void* token = framewell_begin_export_activity();
  ASSERT_NE(token, nullptr);
  const auto* activity = static_cast<const fw::native::ExportActivity*>(token);
  EXPECT_FALSE(activity->screen_saver_cookie.has_value());
  EXPECT_FALSE(activity->idle_inhibitor.has_value());
  EXPECT_FALSE(activity->suspends_x_screen_saver);
  EXPECT_EQ(fw::native::x_screen_saver_suspensions(), 0);
  framewell_end_export_activity(token);
  framewell_end_export_activity(nullptr);
  EXPECT_EQ(framewell_render_session_locked(), 0);
}

}  // namespace
