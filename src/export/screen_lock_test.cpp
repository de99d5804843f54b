// The screen-lock cache: one system query per 200 ms on the injected clock.
#include "export/screen_lock.h"

#include <gtest/gtest.h>

namespace fw::exports {
namespace {

TEST(ScreenLockCache, QueriesAtMostOncePer200Ms) {
  std::optional<std::uint64_t> now = 0;
  int queries = 0;
  int answer = 0;
  ScreenLockCache cache([&] { return now; }, [&] {
    ++queries;
    return answer;
  });
  const struct {
    std::optional<std::uint64_t> at_ms;
    int system_answer;
    bool locked;
    int queries_after;
  } steps[] = {
      {0, 1, true, 1},      // first use at the base instant is stored as time 1
      {100, 0, true, 1},    // cached
      {200, 0, true, 1},    // 199 ms after time 1
      {250, 0, false, 2},   // a second query
      {std::nullopt, 1, false, 2},  // no clock: the cached answer
      {100, 1, false, 2},   // the clock reads earlier: elapsed 0
      {451, 1, true, 3},
  };
  for (const auto& s : steps) {
    now = s.at_ms;
    answer = s.system_answer;
    EXPECT_EQ(cache.locked(), s.locked) << (s.at_ms ? *s.at_ms : -1);
    EXPECT_EQ(queries, s.queries_after) << (s.at_ms ? *s.at_ms : -1);
  }
}

TEST(ScreenLockCache, NeverQueriedAndNoClockStillAsks) {
  int queries = 0;
  ScreenLockCache cache([] { return std::optional<std::uint64_t>(); }, [&] { return ++queries; });
  EXPECT_TRUE(cache.locked());
  EXPECT_TRUE(cache.locked());
  EXPECT_EQ(queries, 1);
}

// Without a system query installed the process-wide check answers unlocked.
TEST(ScreenLocked, AnswersUnlockedUntilAQueryIsInstalled) { EXPECT_FALSE(screen_locked()); }

}  // namespace
}  // namespace fw::exports
