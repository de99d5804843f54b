/*
 * Checks the three results of run_on_joined_thread: a finished body, a body that throws, and a
 * thread that cannot be set up.
 */
#include "common/large_stack_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "common/panic.h"

namespace fw {
namespace {

TEST(JoinedThread, RunsBodyWithTheRequestedStack) {
  size_t stack = 0;
  std::string name;
  // The name has exactly 15 characters, the longest that is kept whole. The body can write to the
  // locals without a lock because they are read after the join.
  auto outcome = run_on_joined_thread("gen-app-context", 8'388'608, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, JoinedThreadOutcome::Finished);
  EXPECT_EQ(stack, 8'388'608u);
  EXPECT_EQ(name, "gen-app-context");
}

TEST(JoinedThread, EscapedExceptionIsReportedAsFailure) {
  std::optional<std::string> reported;
  set_panic_hook([&](const PanicInfo& info) { reported = std::string(info.message.value_or("")); });
  auto outcome = run_on_joined_thread("failing", 1 << 20, [] { throw std::runtime_error("no context"); });
  // The hook refers to the local `reported`, so it must be removed before the test returns.
  set_panic_hook(nullptr);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, JoinedThreadOutcome::Failed);
  EXPECT_EQ(reported, "no context");
}

TEST(JoinedThread, ImpossibleStackIsAnError) {
  // 16 bytes is below the system's minimum stack size, so the call fails before a thread is
  // created.
  auto outcome = run_on_joined_thread("tiny", 16, [] {});
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("pthread_attr_setstacksize: ")) << outcome.error();
}

}  // namespace
}  // namespace fw
