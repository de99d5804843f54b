// FRAMEWELL_DENY_PERMISSIONS: names, blanks and near misses; and each stand-in's refusal.
#include "media_permissions/deny_list.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "framewell_external_action.h"
#include "media_permissions.h"

namespace fw::native::permissions {
namespace {

TEST(DenyList, MatchesWholeTrimmedNames) {
  EXPECT_TRUE(list_names("camera", "camera"));
  EXPECT_TRUE(list_names("screen-recording, camera ,microphone", "camera"));
  // The empty entry between the two commas is compared like the others and does not end the scan.
  EXPECT_TRUE(list_names("a,,input-monitoring", "input-monitoring"));
  EXPECT_FALSE(list_names("cameras", "camera"));
  EXPECT_FALSE(list_names("Camera", "camera"));
  EXPECT_FALSE(list_names("", "camera"));
}

TEST(DenyList, DeniedPermissionsAnswerRefusals) {
  ::setenv("FRAMEWELL_DENY_PERMISSIONS", "camera,microphone,accessibility,input-monitoring", 1);
  EXPECT_EQ(media_permissions_auth_status("audio"), 2);
  EXPECT_EQ(media_permissions_auth_status("video"), 2);
  // A null kind does not count as audio, so it takes the camera path, which is denied here.
  EXPECT_EQ(media_permissions_auth_status(nullptr), 2);
  // A request turns status 3 into 1 and the rest into 0, so the denied status 2 comes out as 0.
  EXPECT_EQ(media_permissions_request_access("audio"), 0);
  EXPECT_EQ(framewell_external_action_is_trusted(), 0);
  EXPECT_EQ(media_permissions_listen_event_preflight(), 0);
  ::unsetenv("FRAMEWELL_DENY_PERMISSIONS");
}

}  // namespace
}  // namespace fw::native::permissions
