// The take's wait: 40 ms slices, the flag checked before each slice and after the last.
#include "driven_take/take_cancel.h"

#include <vector>

#include <gtest/gtest.h>

namespace fw::driven_take {
namespace {

TEST(TakeSleep, SlicesAndCancellation) {
  std::vector<std::uint64_t> slices;
  const auto record = [&](std::uint64_t ms) { slices.push_back(ms); };
  EXPECT_TRUE(cancellable_take_sleep(100, record));
  EXPECT_EQ(slices, (std::vector<std::uint64_t>{40, 40, 20}));

  slices.clear();
  TAKE_CANCEL_REQUESTED = true;
  EXPECT_EQ(cancellable_take_sleep(0, record).error(), "The take was cancelled");
  EXPECT_TRUE(slices.empty());
  TAKE_CANCEL_REQUESTED = false;

  // Raised during the second slice of a long wait: seen before the third.
  const auto raise_on_second = [&](std::uint64_t ms) {
    slices.push_back(ms);
    if (slices.size() == 2) TAKE_CANCEL_REQUESTED = true;
  };
  EXPECT_EQ(cancellable_take_sleep(1000, raise_on_second).error(), "The take was cancelled");
  EXPECT_EQ(slices.size(), 2u);
  TAKE_CANCEL_REQUESTED = false;

  // The last slice is followed by a check too.
  slices.clear();
  const auto raise_on_last = [&](std::uint64_t ms) {
    slices.push_back(ms);
    if (slices.size() == 2) TAKE_CANCEL_REQUESTED = true;
  };
  EXPECT_FALSE(cancellable_take_sleep(80, raise_on_last));
  TAKE_CANCEL_REQUESTED = false;
}

}  // namespace
}  // namespace fw::driven_take
