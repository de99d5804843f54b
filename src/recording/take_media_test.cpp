// The put-back of the windows a take without Composite set aside runs exactly once: at the stop's
// call, or else when the media that holds it goes, wherever the media was moved meanwhile.
#include "recording/take_media.h"

#include <gtest/gtest.h>

namespace fw::recording {
namespace {

TEST(WindowsPutBack, RunsOnceWhereverTheMediaWent) {
  int runs = 0;
  {
    TakeMedia started;
    started.windows_put_back = WindowsPutBack([&] { ++runs; });
    TakeMedia stored(std::move(started));
    started = TakeMedia{};  // the start's own copy is emptied after the hand-over
    EXPECT_EQ(runs, 0) << "nothing runs while the take lives";
    stored.windows_put_back.run();
    EXPECT_EQ(runs, 1) << "the stop puts the windows back";
    stored.windows_put_back.run();
  }
  EXPECT_EQ(runs, 1) << "a second stop, and the media going, run nothing more";

  {
    TakeMedia abandoned;
    abandoned.windows_put_back = WindowsPutBack([&] { ++runs; });
  }
  EXPECT_EQ(runs, 2) << "a start that failed puts them back when its media goes";

  {
    TakeMedia replaced;
    replaced.windows_put_back = WindowsPutBack([&] { ++runs; });
    replaced.windows_put_back = WindowsPutBack([&] { runs += 10; });
    EXPECT_EQ(runs, 3) << "a holder replaced puts its windows back first";
  }
  EXPECT_EQ(runs, 13);
}

}  // namespace
}  // namespace fw::recording
