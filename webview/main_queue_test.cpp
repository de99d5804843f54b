#include "webview/main_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common/panic.h"

#if defined(__SANITIZE_ADDRESS__)
// GLib keeps its one-time allocations for the life of the process; only use after free matters here.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace webview {
namespace {

using namespace std::chrono_literals;

// The default main context iterated by a thread of its own, standing in for the GTK main thread.
class LoopThread {
 public:
  LoopThread() : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_); }) {}
  ~LoopThread() {
    g_main_loop_quit(loop_);
    g_main_context_wakeup(nullptr);
    thread_.join();
    g_main_loop_unref(loop_);
  }

 private:
  GMainLoop* loop_;
  std::thread thread_;
};

// A caller that gives up while the main loop is busy frees what it lent the call; the call, released
// later, must do nothing (under AddressSanitizer a read of the freed text aborts the test).
TEST(CallAndWait, ACallStillQueuedAtTheTimeOutNeverRuns) {
  MainQueue queue;
  LoopThread loop;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  queue.post([released] { released.wait(); });  // holds the loop busy

  auto* lent = new std::string("owned by the caller");
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto result = call_and_wait(queue, [lent, ran] { ran->store(!lent->empty()); }, 50ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "timed out waiting for the main thread");
  delete lent;
  release.set_value();

  // Closures run in posting order: once a later call has run, the cancelled one has had its turn.
  EXPECT_TRUE(call_and_wait(queue, [] {}, 10s));
  EXPECT_FALSE(ran->load());
}

// A call that has started when the time-out passes is waited for, so its caller never reports a
// failure for work that then completes.
TEST(CallAndWait, ACallThatHasStartedIsWaitedFor) {
  MainQueue queue;
  LoopThread loop;
  constexpr auto kTimeout = 2s;
  std::promise<void> started, release;
  auto running = started.get_future();
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  std::expected<void, std::string> result;
  const auto called = std::chrono::steady_clock::now();
  std::thread caller([&] {
    result = call_and_wait(
        queue,
        [&started, released, &finished] {
          started.set_value();
          released.wait();
          finished = true;
        },
        kTimeout);
  });
  const bool began = running.wait_for(10s) == std::future_status::ready;
  if (began) std::this_thread::sleep_until(called + kTimeout + 300ms);  // the call outlives its time-out
  release.set_value();
  caller.join();
  ASSERT_TRUE(began);
  EXPECT_TRUE(result) << result.error();
  EXPECT_TRUE(finished);
}

TEST(CallAndWait, AStoppedLoopRunsNothingAndSaysSo) {
  bool ran = false;
  {
    MainQueue queue;
    LoopThread loop;
    auto result = call_and_wait(queue, [&ran] { ran = true; }, 10s, [] { return true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the main loop has stopped");
  }
  // Nothing drains the queue any more: the caller does not wait out its time-out.
  MainQueue undrained;
  const auto start = std::chrono::steady_clock::now();
  auto result = call_and_wait(undrained, [&ran] { ran = true; }, 60s, {}, [] { return true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the main loop has stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_FALSE(ran);
}

// An exception escaping a job or a closure reaches the panic hook as well as the shell's log.
TEST(RunGuarded, ReportsAnEscapedExceptionThroughThePanicHook) {
  std::string seen;
  fw::set_panic_hook([&seen](const fw::PanicInfo& info) { seen = std::string(info.message.value_or("")); });
  ::testing::internal::CaptureStderr();
  const bool ok = run_guarded("task", [] { throw std::runtime_error("job failed"); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  fw::set_panic_hook({});
  EXPECT_FALSE(ok);
  EXPECT_EQ(seen, "job failed");
  EXPECT_NE(err.find("[webview] task: job failed"), std::string::npos) << err;
}

}  // namespace
}  // namespace webview
