// "agent-window-image" over a stand-in capture: the path rules before any capture, the status texts
// and the reply.
#include "agent_bridge/window_image_command.h"

#include <gtest/gtest.h>

#include <future>

namespace fw::agent_bridge {
namespace {

struct Outcome {
  std::string answer;
  int captures = 0;
  std::string path;  // as the capture received it
};

// Runs one command and waits for its answer. The callbacks hold references to locals, which is
// sound because the future is awaited before returning. The capture records its call before the
// answer is set, so the counts are complete once get() returns.
Outcome run(const char* args_text, std::int32_t status, std::int32_t width = 0, std::int32_t height = 0) {
  Outcome result;
  std::promise<std::string> answered;
  auto args = json::parse(args_text);
  EXPECT_TRUE(args) << args_text;
  agent_window_image_command(
      *args,
      [&](NativeAnswer answer) {
        answered.set_value(answer.outcome ? json::write(*answer.outcome) : answer.outcome.error());
      },
      [&](std::uint32_t, const char* path, std::int32_t* w, std::int32_t* h) {
        ++result.captures;
        result.path = path;
        // Both sizes must arrive as zero, so a capture that leaves them alone yields 0 and not
        // garbage.
        EXPECT_EQ(*w, 0);
        EXPECT_EQ(*h, 0);
        *w = width;
        *h = height;
        return status;
      });
  result.answer = answered.get_future().get();
  return result;
}

TEST(AgentWindowImage, RefusesPathsBeforeAnyCapture) {
  // The third path starts with a space: output is not trimmed, so its first character is not a
  // slash.
  for (const char* args : {R"({"windowId": 7, "output": "shots/a.png"})", R"({"windowId": 7, "output": ""})",
                           R"({"windowId": 7, "output": " /a.png"})"}) {
    const Outcome r = run(args, 0);
    EXPECT_EQ(r.answer, "output must be an absolute path") << args;
    EXPECT_EQ(r.captures, 0);
  }
  // The raw string holds a JSON escape, which parsing turns into a real NUL byte. The path passes
  // the absolute test and is refused later, on the task's thread.
  const Outcome nul = run(R"({"windowId": 7, "output": "/tmp/a\u0000.png"})", 0);
  EXPECT_EQ(nul.answer, "output path contains a NUL byte");
  EXPECT_EQ(nul.captures, 0);
  EXPECT_EQ(run(R"({"output": "/a"})", 0).answer, "invalid window image arguments: missing field `windowId`");
}

TEST(AgentWindowImage, TurnsStatusesIntoTheirTexts) {
  const struct {
    std::int32_t status;
    const char* answer;
  } cases[] = {
      {-111, "window 4294967295 is not available to ScreenCaptureKit"},
      {-101, "window screenshot failed with native status -101"},
      {-110, "window screenshot failed with native status -110"},
      {-114, "window screenshot failed with native status -114"},
      {-115, "window screenshot failed with native status -115"},
      {-116, "window screenshot failed with native status -116"},
  };
  for (const auto& c : cases) {
    // 4294967295 is the largest 32-bit id and must print unsigned. The 10 by 10 size is ignored
    // because the status is a failure.
    EXPECT_EQ(run(R"({"windowId": 4294967295, "output": "/tmp/w.png"})", c.status, 10, 10).answer, c.answer);
  }
}

TEST(AgentWindowImage, AnswersThePathAsGivenAndTheSize) {
  // The path reaches both the capture and the reply unchanged: ".." is not resolved, and the space
  // and the accented letter stay as they are.
  const Outcome r = run(R"({"windowId": 12, "output": "/tmp/../tmp/w é.png"})", 0, 801, 601);
  EXPECT_EQ(r.answer, R"({"height":601,"path":"/tmp/../tmp/w é.png","width":801})");
  EXPECT_EQ(r.path, "/tmp/../tmp/w é.png");
  // Success with a negative width still answers, with the width clamped to 0.
  EXPECT_EQ(run(R"({"windowId": 12, "output": "/w.png"})", 0, -4, 3).answer, R"({"height":3,"path":"/w.png","width":0})");
}

}  // namespace
}  // namespace fw::agent_bridge
