#include "display_stream/grab_schedule.h"

#include <gtest/gtest.h>

namespace fw::native {
namespace {

TEST(GrabSchedule, StaysOnTheGridAndSkipsWholeSlotsWithoutABurst) {
  constexpr std::uint64_t kInterval = 16'666'667;  // 60 fps
  struct Case {
    const char* what;
    std::uint64_t done_after;  // the grab's end, after its deadline
    std::uint64_t next;        // the next deadline, after the grab's deadline
  };
  const Case cases[] = {
      {"a quick grab waits for the next slot", 2'000'000, kInterval},
      {"a grab ending on the next slot", kInterval, kInterval},
      {"a grab past the next slot: its successor is due at once, on the grid", kInterval + 5'000'000, kInterval},
      {"a grab past two slots skips the one that went by whole", 2 * kInterval + 1, 2 * kInterval},
      {"a stall of a second skips to the slot now due", 60 * kInterval + 3'000'000, 60 * kInterval},
  };
  constexpr std::uint64_t kDeadline = 5'000'000'000;
  for (const Case& c : cases) {
    const std::uint64_t next = next_grab_deadline(kDeadline, kInterval, kDeadline + c.done_after);
    EXPECT_EQ(next - kDeadline, c.next) << c.what;
    EXPECT_EQ((next - kDeadline) % kInterval, 0u) << c.what << ": off the grid";
    EXPECT_GT(next + kInterval, kDeadline + c.done_after) << c.what << ": more than one grab due at once";
  }
}

TEST(GrabSchedule, KeepsThePaceOverATake) {
  // Grabs of 10 ms, every tenth one 40 ms: each deadline stays a whole number of intervals from the
  // first, and each long grab costs exactly the one slot it covered whole.
  constexpr std::uint64_t kInterval = 16'666'667;
  const std::uint64_t first = 1'000'000'000;
  std::uint64_t deadline = first, now = first, grabs = 0, long_grabs = 0;
  while (deadline < first + 600 * kInterval) {
    if (now < deadline) now = deadline;  // sleeps until the deadline
    const bool slow = grabs % 10 == 9;
    now += slow ? 40'000'000 : 10'000'000;
    ++grabs;
    long_grabs += slow ? 1 : 0;
    deadline = next_grab_deadline(deadline, kInterval, now);
    ASSERT_EQ((deadline - first) % kInterval, 0u);
  }
  const std::uint64_t slots = (deadline - first) / kInterval;
  EXPECT_EQ(slots - grabs, long_grabs);
  EXPECT_EQ(long_grabs, grabs / 10);
}

}  // namespace
}  // namespace fw::native
