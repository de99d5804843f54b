// The queue's two promises: never more than its threads at once, and one key's jobs one after another
// in submission order while other keys go ahead.
#include "common/keyed_work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace fw {
namespace {

using namespace std::chrono_literals;

// Counts finished jobs. The notification is sent while the mutex is held, so a waiter cannot see
// the new count and return before notify_all has been called.
struct Latch {
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;
  void count() {
    std::lock_guard lock(mutex);
    ++done;
    changed.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock lock(mutex);
    // The predicate also covers jobs that finished before the wait began. After 10 seconds the
    // answer is false, so a stuck queue fails the test instead of hanging it.
    return changed.wait_for(lock, 10s, [&] { return done >= n; });
  }
};

TEST(KeyedWorkQueue, AtMostItsThreadsRunAndOneKeyKeepsItsOrder) {
  KeyedWorkQueue queue("fw-test-queue", 2);
  std::atomic<int> now{0}, most{0};
  std::mutex order_mutex;
  std::vector<int> same_key_order;
  Latch latch;
  for (int i = 0; i < 12; ++i) {
    // Jobs 0, 3, 6 and 9 share one key; the other eight have a key each.
    const std::string key = i % 3 == 0 ? "same" : "key-" + std::to_string(i);
    queue.submit(key, [&, i, key] {
      const int running = ++now;
      int seen = most.load();
      // A failed exchange reloads `seen`, so the loop ends once the stored peak is at least
      // `running`.
      while (running > seen && !most.compare_exchange_weak(seen, running)) {
      }
      // Keeps jobs alive long enough to overlap; without it the peak of 2 might not be reached.
      std::this_thread::sleep_for(20ms);
      if (key == "same") {
        std::lock_guard lock(order_mutex);
        same_key_order.push_back(i);
      }
      --now;
      latch.count();
    });
  }
  ASSERT_TRUE(latch.wait_for(12));
  EXPECT_LE(most.load(), 2);
  EXPECT_EQ(most.load(), 2) << "two keys run side by side";
  EXPECT_EQ(same_key_order, (std::vector<int>{0, 3, 6, 9}));
}

TEST(KeyedWorkQueue, AJobWaitingForItsKeyLeavesTheOtherThreadFree) {
  KeyedWorkQueue queue("fw-test-queue", 2);
  std::mutex gate;
  std::unique_lock hold(gate);
  Latch latch;
  queue.submit("busy", [&] {
    std::lock_guard wait(gate);  // held until the other key has run
    latch.count();
  });
  // Its key is already marked as running, so this job stays in the queue and starts no thread.
  queue.submit("busy", [&] { latch.count(); });
  queue.submit("free", [&] { latch.count(); });
  ASSERT_TRUE(latch.wait_for(1)) << "the free key runs while both busy jobs wait";
  hold.unlock();
  ASSERT_TRUE(latch.wait_for(3));
}

}  // namespace
}  // namespace fw
