#include "windows/window_properties.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fw {
namespace {

TEST(StackingForLevel, FloatingAboveNegativeBelow) {
  EXPECT_EQ(stacking_for_level(3), Stacking::KeepAbove);
  EXPECT_EQ(stacking_for_level(-1), Stacking::KeepBelow);
  EXPECT_EQ(stacking_for_level(0), Stacking::Normal);
}

TEST(StationaryMessages, OneWithoutLockFourWithItAndStopAtTheFirstFailure) {
  EXPECT_EQ(stationary_messages(nullptr, false).size(), 1u);
  EXPECT_EQ(stationary_messages(nullptr, true).size(), 4u);
  // Without a window the first message already fails, so nothing after it is sent.
  EXPECT_EQ(send_in_order(stationary_messages(nullptr, true)).error(), "Uncaught exception nil");

  // A setter that throws turns into the exception text, and the messages after it are not sent.
  int sent = 0;
  const std::vector<WindowMessage> messages{
      [&] { return catch_uncaught([&] { ++sent; }); },
      [&] { return catch_uncaught([&] { ++sent; throw std::runtime_error("boom"); }); },
      [&] { return catch_uncaught([&] { ++sent; }); },
      [&] { return catch_uncaught([&] { ++sent; }); },
  };
  EXPECT_EQ(send_in_order(messages).error(), "Uncaught exception boom");
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(catch_uncaught([] { throw 7; }).error(), "Uncaught exception nil");
}

}  // namespace
}  // namespace fw
