#include "library/capture_poster.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace fw::library {
namespace {

// The name follows the path's text as sent: other spellings of one file are other posters, and
// invalid UTF-8 is hashed as its replacement.
TEST(CapturePoster, PathUnderTheApplicationCache) {
  ::setenv("XDG_CACHE_HOME", "/cache-root", 1);
  EXPECT_EQ(capture_poster_path("/a/b.png"), "/cache-root/app.framewell/capture-posters/b7707be3fc1cb6c5.jpg");
  EXPECT_NE(capture_poster_path("/a/./b.png"), capture_poster_path("/a/b.png"));
  EXPECT_EQ(capture_poster_path("/a/\xff.png"), capture_poster_path("/a/\xEF\xBF\xBD.png"));
  EXPECT_EQ(hex16(0xabc), "0000000000000abc");
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace fw::library
