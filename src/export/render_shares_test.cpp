// The frames of a parallel export shared among its windows: claims, take-overs of the longest rest,
// the shortest rest worth splitting, and many windows claiming and taking over at once.
#include "export/render_shares.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace fw::exports {
namespace {

TEST(RenderShares, AWindowClaimsItsOwnFramesOnly) {
  RenderShares shares({{0, 10}, {10, 20}}, 2);
  EXPECT_TRUE(shares.claim(0, 0));
  EXPECT_TRUE(shares.claim(0, 0));  // a retried frame
  EXPECT_TRUE(shares.claim(0, 9));
  EXPECT_FALSE(shares.claim(0, 10));
  EXPECT_TRUE(shares.claim(1, 19));
  EXPECT_FALSE(shares.claim(1, 20));
  EXPECT_FALSE(shares.claim(2, 0));  // no such window
  EXPECT_EQ(shares.end_of(1), 20u);
}

TEST(RenderShares, AWindowThatRanOutTakesTheBackHalfOfTheLongestRest) {
  RenderShares shares({{0, 30}, {30, 60}, {60, 90}}, 4);
  for (std::uint64_t f = 0; f < 30; ++f) ASSERT_TRUE(shares.claim(0, f));
  ASSERT_TRUE(shares.claim(1, 30));  // window 1 has 29 frames left
  ASSERT_TRUE(shares.claim(2, 60));
  ASSERT_TRUE(shares.claim(2, 61));  // window 2: 28 left
  const auto taken = shares.take_over(0);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, (FrameRange{46, 60}));  // window 1's rest 31..59: its back 14 frames
  EXPECT_EQ(shares.taken_from(0), 1u);
  EXPECT_EQ(shares.end_of(1), 46u);
  EXPECT_TRUE(shares.claim(1, 45));
  EXPECT_FALSE(shares.claim(1, 46));  // window 1 stops where the taken frames begin
  EXPECT_TRUE(shares.claim(0, 46));
  EXPECT_EQ(shares.end_of(0), 60u);
}

TEST(RenderShares, ARestTooShortToSplitStaysWithItsWindow) {
  struct Case {
    std::uint64_t left;  // frames window 1 has not claimed
    bool taken;
  };
  for (const Case c : {Case{7, false}, Case{8, true}, Case{0, false}}) {
    RenderShares shares({{0, 1}, {1, 21}}, 4);
    ASSERT_TRUE(shares.claim(0, 0));
    ASSERT_TRUE(shares.claim(1, 20 - c.left));  // frames up to 20 - left claimed
    const auto taken = shares.take_over(0);
    EXPECT_EQ(taken.has_value(), c.taken) << c.left;
    if (taken) {
      EXPECT_EQ(taken->end - taken->begin, c.left / 2) << c.left;
    } else {
      EXPECT_EQ(shares.end_of(1), 21u) << c.left;
    }
  }
}

// Every frame is claimed by exactly one window, however the windows race.
TEST(RenderShares, EveryFrameIsRenderedOnceUnderRacingWindows) {
  constexpr std::uint64_t kFrames = 20000;
  const std::size_t windows = 6;
  std::vector<FrameRange> ranges;
  for (std::size_t w = 0; w < windows; ++w) ranges.push_back({kFrames * w / windows, kFrames * (w + 1) / windows});
  RenderShares shares(ranges, 3);
  std::vector<std::atomic<int>> rendered(kFrames);
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < windows; ++w) {
    threads.emplace_back([&, w] {
      FrameRange range = ranges[w];
      for (;;) {
        for (std::uint64_t f = range.begin; shares.claim(w, f); ++f) {
          rendered[f].fetch_add(1);
          if (w % 2 == 1) std::this_thread::yield();  // uneven speeds
        }
        const auto next = shares.take_over(w);
        if (!next) break;
        range = *next;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::uint64_t f = 0; f < kFrames; ++f) ASSERT_EQ(rendered[f].load(), 1) << "frame " << f;
}

}  // namespace
}  // namespace fw::exports
