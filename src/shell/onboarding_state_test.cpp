/*
 * Checks the completion marker against sample texts, then writes both records into a temporary
 * folder and compares their exact bytes.
 */
#include "shell/onboarding_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fw::shell {
namespace {

TEST(OnboardingText, OnlyTheExactMarkerCounts) {
  const struct {
    const char* text;
    bool complete;
  } cases[] = {
      {R"({"complete":true,"acceptedAt":1700000000})", true},
      {R"({"other":1,"complete":true})", true},
      {R"({"complete": true})", false},
      {R"({"complete":false})", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(onboarding_text_is_complete(c.text), c.complete) << c.text;
}

TEST(OnboardingFiles, WritesTheStateLineAndTheMarker) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("fw-onboarding-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "onboarding.json";
  // Asked before the first write, this covers the missing file.
  EXPECT_FALSE(read_onboarding_complete(path));
  ASSERT_TRUE(write_onboarding_complete(path, 1765000000));
  std::ostringstream text;
  // The unnamed input stream lives until the end of the full expression, so its buffer is still
  // valid while it is copied.
  text << std::ifstream(path, std::ios::binary).rdbuf();
  EXPECT_EQ(text.str(), "{\"complete\":true,\"acceptedAt\":1765000000}\n");
  EXPECT_TRUE(read_onboarding_complete(path));

  const auto marker = ai_setup_marker_path(path);
  EXPECT_EQ(marker, dir / "ai-setup-seen.json");
  ASSERT_TRUE(write_ai_setup_marker(marker));
  std::ostringstream marker_text;
  marker_text << std::ifstream(marker, std::ios::binary).rdbuf();
  EXPECT_EQ(marker_text.str(), "{\"shown\":true}\n");
  EXPECT_EQ(marker_text.str().size(), 15u);
  // Ten digits hold from 1000000000 (the year 2001) to 9999999999 (the year 2286).
  EXPECT_EQ(std::to_string(unix_seconds_now()).size(), 10u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fw::shell
