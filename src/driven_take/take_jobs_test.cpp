// The take job record on a fake clock: ids and the one-take rule, the stall rule of status polls and
// of the watchdog's check, cancellation with and without an id, and storing under the current id.
#include "driven_take/take_jobs.h"

#include <gtest/gtest.h>

namespace fw::driven_take {
namespace {

using namespace std::chrono_literals;

struct Jobs {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::atomic<bool> cancel{false};
  AgentTakeJobState state{[this] { return now; }, cancel, 4242};
};

TEST(TakeJobs, IdsCountEveryBegunTakeAndNoRefusedOne) {
  Jobs j;
  EXPECT_EQ(j.state.begin(false).value(), "take-4242-1");  // a waited take counts too
  EXPECT_EQ(j.state.begin(true).error(), kTakeBusyText);
  EXPECT_EQ(j.state.begin(false).error(), kTakeBusyText);
  j.state.store("take-4242-1", std::unexpected(std::string("failed")));
  EXPECT_EQ(j.state.begin(true).value(), "take-4242-2");
  j.state.store("take-4242-2", json::Value{{"filePath", "/v.mp4"}});
  EXPECT_EQ(j.state.begin(true).value(), "take-4242-3");
  EXPECT_EQ(j.state.status("take-4242-2").error(), kTakeUnavailableText);
}

TEST(TakeJobs, StatusAnswersEachOutcomeUntilTheNextTake) {
  Jobs j;
  EXPECT_EQ(j.state.status("take-4242-1").error(), kTakeUnavailableText);
  const std::string id = *j.state.begin(true);
  EXPECT_EQ(j.state.status(id).value(), (json::Value{{"jobId", id}, {"phase", "running"}}));
  EXPECT_EQ(j.state.status(id + "0").error(), kTakeUnavailableText);
  j.state.store("take-4242-9", json::Value{{"other", true}});  // not the current take: dropped
  EXPECT_EQ(j.state.status(id)->at("phase"), "running");
  j.state.store(id, json::Value{{"filePath", "/v.mp4"}});
  EXPECT_EQ(j.state.status(id).value(),
            (json::Value{{"jobId", id}, {"phase", "done"}, {"result", {{"filePath", "/v.mp4"}}}}));
  j.state.store(id, std::unexpected(std::string("late")));  // the latest stored outcome wins
  EXPECT_EQ(j.state.status(id).value(), (json::Value{{"error", "late"}, {"jobId", id}, {"phase", "error"}}));
}

TEST(TakeJobs, StallRuleCountsStrictlyMoreThanFiveSeconds) {
  const struct {
    std::chrono::nanoseconds silence;
    bool cancelled;
  } cases[] = {{0ns, false}, {5s, false}, {5s + 1ns, true}, {60s, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.silence.count());
    {
      Jobs j;
      const std::string id = *j.state.begin(true);
      j.now += c.silence;
      EXPECT_EQ(j.state.watch(id), !c.cancelled);
      EXPECT_EQ(j.cancel.load(), c.cancelled);
    }
    {
      Jobs j;
      const std::string id = *j.state.begin(true);
      j.now += c.silence;
      // The poll that finds the mark stale still answers "running" and leaves the mark as it was.
      EXPECT_EQ(j.state.status(id)->at("phase"), "running");
      EXPECT_EQ(j.cancel.load(), c.cancelled);
      j.cancel = false;
      EXPECT_EQ(j.state.watch(id), !c.cancelled);
    }
  }
}

TEST(TakeJobs, PollsKeepAJobAliveAndAWaitedTakeHasNoMark) {
  Jobs j;
  const std::string id = *j.state.begin(true);
  for (int poll = 0; poll < 10; ++poll) {
    j.now += 4s;
    ASSERT_TRUE(j.state.status(id));
    ASSERT_TRUE(j.state.watch(id)) << poll;
  }
  EXPECT_FALSE(j.cancel.load());
  j.now += 4s;
  j.state.store(id, json::Value::object());
  EXPECT_FALSE(j.state.watch(id));  // finished: the watchdog ends without cancelling
  EXPECT_FALSE(j.cancel.load());

  const std::string waited = *j.state.begin(false);
  j.now += 1h;
  EXPECT_TRUE(j.state.watch(waited));
  EXPECT_EQ(j.state.status(waited)->at("phase"), "running");
  EXPECT_FALSE(j.cancel.load());
  EXPECT_FALSE(j.state.watch("take-4242-1"));  // an older job's watchdog ends
}

TEST(TakeJobs, CancelNeedsTheRunningIdOrNone) {
  Jobs j;
  ASSERT_TRUE(j.state.cancel(std::nullopt));  // idle: still raised
  EXPECT_TRUE(j.cancel.load());
  EXPECT_EQ(j.state.cancel(std::string("take-4242-1")).error(), kTakeNotRunningText);
  const std::string id = *j.state.begin(true);
  EXPECT_FALSE(j.cancel.load());  // the next take begins uncancelled
  EXPECT_EQ(j.state.cancel(std::string("take-4242-7")).error(), kTakeNotRunningText);
  EXPECT_FALSE(j.cancel.load());
  ASSERT_TRUE(j.state.cancel(id));
  EXPECT_TRUE(j.cancel.load());
  j.state.store(id, std::unexpected(std::string(kTakeCancelledText)));
  j.cancel = false;
  EXPECT_EQ(j.state.cancel(id).error(), kTakeNotRunningText);
  EXPECT_FALSE(j.cancel.load());
  EXPECT_FALSE(j.state.running());
}

}  // namespace
}  // namespace fw::driven_take
