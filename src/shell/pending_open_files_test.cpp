#include "shell/pending_open_files.h"

#include <gtest/gtest.h>

namespace fw::shell {
namespace {

// Only local file URLs become paths; the rest are skipped.
TEST(LocalPathOfFileUrl, KeepsLocalFileUrlsOnly) {
  const struct {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///a/b.framewell", "/a/b.framewell"},
      {"file://localhost/tmp/b.mp4", "/tmp/b.mp4"},
      {"file://LOCALHOST/tmp/b.mp4", "/tmp/b.mp4"},
      {"file://server/share/c", std::nullopt},
      {"file:///tmp/with%20space.png", "/tmp/with space.png"},
      {"file:///tmp/%E2%9C%85", "/tmp/\u2705"},
      {"file:///tmp/%FF", "/tmp/\uFFFD"},
      {"file:///tmp/%E0%80%AFx", "/tmp/\uFFFD\uFFFD\uFFFDx"},  // an overlong "/" never passes as text
      {"file:///tmp/%ED%A0%80", "/tmp/\uFFFD\uFFFD\uFFFD"},     // nor does a surrogate
      {"file:///tmp/100%", "/tmp/100%"},
      {"file://localhost", std::nullopt},
      {"http://localhost/a", std::nullopt},
      {"/plain/path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_path_of_file_url(c.url), c.path) << c.url;
}

// Launch arguments: options skipped, relative paths made absolute, file URLs kept, every path
// surviving the round trip through the URL form.
TEST(LaunchFileUrls, TurnsArgumentsIntoFileUrls) {
  const auto urls = launch_file_urls({"--framewell-background-agent", "clip 1.mp4", "/abs/a%b.png", "file:///x/y"},
                                     "/work dir");
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(local_path_of_file_url(urls[0]), "/work dir/clip 1.mp4");
  EXPECT_EQ(local_path_of_file_url(urls[1]), "/abs/a%b.png");
  EXPECT_EQ(urls[2], "file:///x/y");
}

TEST(PendingOpenFiles, AnswersEachPathOnceInArrivalOrder) {
  (void)take_pending_open_files();
  append_pending_open_files({"/a", "/b"});
  append_pending_open_files({"/c"});
  EXPECT_EQ(take_pending_open_files(), (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_TRUE(take_pending_open_files().empty());
}

}  // namespace
}  // namespace fw::shell
