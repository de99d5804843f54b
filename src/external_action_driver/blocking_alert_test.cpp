// The alert guard over a scripted native lookup, and the step texts of native statuses.
#include "external_action_driver/blocking_alert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace fw::external_action {
namespace {

// The last case matters most: an empty text is still an alert, since only a null pointer means
// that none is open.
TEST(BlockingAlert, DescribesTheAlertAndAlwaysReleasesTheText) {
  // The malformed case has a lone 0xff, which becomes one U+FFFD, and a cut-off three-byte
  // sequence, whose two remaining bytes together also become one.
  const std::pair<const char*, const char*> cases[] = {
      {"Delete everything? This cannot be undone.", "Delete everything? This cannot be undone."},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad \xff byte \xe2\x82", "bad \xef\xbf\xbd byte \xef\xbf\xbd"},
      {"", ""},
  };
  for (const auto& [native, shown] : cases) {
    std::vector<std::int32_t> asked;
    std::vector<char*> copied, released;
    AlertSource source{[&](std::int32_t pid) {
                         asked.push_back(pid);
                         // Allocated with malloc, so the scripted release has to use std::free.
                         char* text = strdup(native);
                         copied.push_back(text);
                         return text;
                       },
                       [&](char* text) {
                         released.push_back(text);
                         std::free(text);
                       }};
    EXPECT_EQ(check_blocking_alert(4242, source),
              std::string("Stopped the take because the app opened an alert: ") + shown +
                  ". No further actions were sent. Inspect the app and re-plan before filming again.");
    EXPECT_EQ(asked, std::vector<std::int32_t>{4242});
    // Compares pointers, not characters: the very text handed out must come back, exactly once.
    EXPECT_EQ(released, copied);
  }
}

// A null lookup owns nothing, so the release must not be called even with null.
TEST(BlockingAlert, NoAlertIsNoAnswer) {
  int releases = 0;
  AlertSource source{[](std::int32_t) -> char* { return nullptr; }, [&](char*) { ++releases; }};
  EXPECT_EQ(check_blocking_alert(7, source), std::nullopt);
  EXPECT_EQ(releases, 0);
}

// Only -100 has its own wording; other codes, negative or positive, are printed as they are.
TEST(BlockingAlert, NativeStatusTexts) {
  EXPECT_EQ(native_status_error("PID keyDown", -100), "PID keyDown lost Accessibility permission");
  EXPECT_EQ(native_status_error("AX press", -25200), "AX press failed with native status -25200");
  EXPECT_EQ(native_status_error("PID mouseUp", 3), "PID mouseUp failed with native status 3");
}

}  // namespace
}  // namespace fw::external_action
