/*
 * Checks the trimming of reasons, the lifetime of a request and the rule that only one can wait.
 * Times are passed in as offsets from one fixed instant, so 180 seconds go by without any waiting.
 * The tests that store requests share the process-wide record, so they clear it before they start
 * and leave it empty at the end.
 */
#include "agent_preview/pointer_approval.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace fw::agent_preview {
namespace {

using std::chrono::seconds;

const SteadyTime t0 = std::chrono::steady_clock::now();

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Reasons are trimmed of Unicode white space and counted in scalar values, not bytes.
TEST(PointerApproval, ReasonIsTrimmedAndCountedInScalarValues) {
  // "é" takes two bytes in UTF-8, so the accepted row of 600 holds 1200 bytes and a limit on bytes
  // would refuse it. The row of blanks trims to nothing and is refused like the empty string.
  const struct {
    std::string message;
    std::optional<std::string> reason;  // none: refused
  } cases[] = {
      {"  drag the file\n", "drag the file"},
      {"\u3000\u00a0move it\u2029", "move it"},
      {repeated("é", 600), repeated("é", 600)},
      {repeated("é", 601), std::nullopt},
      {" " + repeated("a", 600) + " ", repeated("a", 600)},
      {" \t\u2003 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto reason = approval_reason(c.message);
    if (c.reason) {
      // ASSERT leaves the test here on a refusal, before the dereference below, which would be
      // undefined without a value.
      ASSERT_TRUE(reason) << c.message;
      EXPECT_EQ(*reason, *c.reason);
    } else {
      ASSERT_FALSE(reason) << c.message;
      EXPECT_EQ(reason.error(), "Describe why the mouse is needed in 1–600 characters");
    }
  }
}

// A request waits 180 s; after that it reads "expired" and a new one replaces it.
TEST(PointerApproval, UnansweredRequestExpiresLazilyAfter180Seconds) {
  clear_pointer_approval();
  EXPECT_EQ(json::write(pointer_approval_status(t0)), R"({"phase":"idle"})");
  ASSERT_TRUE(record_pointer_approval_request("mouse-7-1000", "drag the file", t0));
  // The limit is inclusive: at exactly 180 s the request still waits, at 181 s it does not.
  EXPECT_EQ(json::write(pointer_approval_status(t0 + seconds(180))),
            R"({"message":"drag the file","phase":"requested","requestId":"mouse-7-1000"})");
  const auto refused = record_pointer_approval_request("mouse-7-2000", "again", t0 + seconds(179));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A mouse request is already waiting for the user");
  // The pending test stores nothing, so asking at 181 s and then at 180 s gives false and then
  // true. A status call at 181 s would have marked the record expired and made the second answer
  // false.
  EXPECT_FALSE(pointer_approval_pending(t0 + seconds(181)));
  EXPECT_TRUE(pointer_approval_pending(t0 + seconds(180)));
  // The old record still has the phase "requested" here; its age alone lets the new request
  // replace it.
  ASSERT_TRUE(record_pointer_approval_request("mouse-7-3000", "again", t0 + seconds(181)));
  EXPECT_EQ(json::write(pointer_approval_status(t0 + seconds(181))),
            R"({"message":"again","phase":"requested","requestId":"mouse-7-3000"})");
  EXPECT_EQ(json::write(pointer_approval_status(t0 + seconds(400))),
            R"({"message":"again","phase":"expired","requestId":"mouse-7-3000"})");
  EXPECT_EQ(json::write(pointer_approval_status(t0)), R"({"message":"again","phase":"expired","requestId":"mouse-7-3000"})")
      << "the expiry is stored";
  withdraw_pointer_approval_request("mouse-7-1000");
  EXPECT_NE(json::write(pointer_approval_status(t0)), R"({"phase":"idle"})") << "another request is not withdrawn";
  withdraw_pointer_approval_request("mouse-7-3000");
  EXPECT_EQ(json::write(pointer_approval_status(t0)), R"({"phase":"idle"})");
}

// Requests racing each other: exactly one is stored, every other one is told a request waits, so no
// request answered as waiting can vanish.
TEST(PointerApproval, RacingRequestsStoreExactlyOne) {
  for (int round = 0; round < 20; ++round) {
    clear_pointer_approval();
    constexpr int kThreads = 8;
    // Holds the threads until all eight have arrived, so that their calls are likely to overlap;
    // the twenty rounds give more chances for a clash.
    std::barrier start(kThreads);
    std::atomic<int> stored{0}, refused{0};
    // Each thread writes only its own element, so the vector needs no lock, and the joins make the
    // writes visible to the checks below.
    std::vector<std::string> winner(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        const std::string id = "mouse-1-" + std::to_string(i);
        if (record_pointer_approval_request(id, "reason", t0)) {
          ++stored;
          winner[i] = id;
        } else {
          ++refused;
        }
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(stored.load(), 1) << round;
    EXPECT_EQ(refused.load(), kThreads - 1);
    const auto status = pointer_approval_status(t0);
    // Losing threads leave their element empty, so the stored id has to be that of the one thread
    // told it had succeeded.
    EXPECT_NE(std::find(winner.begin(), winner.end(), status["requestId"].get<std::string>()), winner.end());
  }
  clear_pointer_approval();
}

}  // namespace
}  // namespace fw::agent_preview
