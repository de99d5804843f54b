// Quieting against a recording stand-in of the process-control program: the argument lists per
// switch, the suppressor's 300 s cap, the 400 ms release pause, one release per guard, and the
// held-button line.
#include "driven_take/take_quiet.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <mutex>

#include <gtest/gtest.h>

namespace fw::driven_take {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// Shared with the detached suppressor thread, which may outlive a test's locals.
struct StandIn {
  // Guards `calls` and `pauses`, which the test's thread and the suppressor thread both append to.
  std::mutex mutex;
  std::condition_variable changed;
  Calls calls;
  std::vector<std::chrono::milliseconds> pauses;

  KillallRunner runner(const std::shared_ptr<StandIn>& self) {
    return [self](const std::vector<std::string>& args) {
      std::lock_guard lock(self->mutex);
      self->calls.push_back(args);
      self->changed.notify_all();
    };
  }
  Calls snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
  // Bounded wait for a call list that satisfies `done`.
  bool wait_for(const std::function<bool(const Calls&)>& done) {
    std::unique_lock lock(mutex);
    // Answers false if 20 s pass first. `done` runs with the mutex held, so it must work on the
    // list it is given; calling snapshot() from it would lock the same mutex twice.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return done(calls); });
  }
};

// How many "-STOP" calls the suppressor gets in depends on thread timing, so they are dropped
// before lists are compared.
Calls without_stops(const Calls& calls) {
  Calls kept;
  for (const auto& c : calls) {
    if (c != std::vector<std::string>{"-STOP", "NotificationCenter"}) kept.push_back(c);
  }
  return kept;
}

TEST(TakeQuiet, ArgumentListsPerSwitch) {
  const struct {
    bool suppress, quiet;
    Calls quieting, release;
  } cases[] = {
      {false, false, {}, {}},
      {false, true, {{"-STOP", "dasd"}, {"-STOP", "appstoreagent"}}, {{"-CONT", "dasd"}, {"-CONT", "appstoreagent"}}},
      {true, false, {{"NotificationCenter"}}, {{"-CONT", "NotificationCenter"}, {"NotificationCenter"}}},
      {true, true,
       {{"-STOP", "dasd"}, {"-STOP", "appstoreagent"}, {"NotificationCenter"}},
       {{"-CONT", "dasd"}, {"-CONT", "appstoreagent"}, {"-CONT", "NotificationCenter"}, {"NotificationCenter"}}},
  };
  for (const auto& c : cases) {
    auto stand_in = std::make_shared<StandIn>();
    QuietTiming timing;
    // Records the pause under the lock but sleeps after letting it go; sleeping inside would hold
    // up the runner on the other thread. The sleep is real, so the suppressor keeps its 150 ms
    // rhythm here.
    timing.sleep = [stand_in](std::chrono::milliseconds ms) {
      {
        std::lock_guard lock(stand_in->mutex);
        stand_in->pauses.push_back(ms);
      }
      std::this_thread::sleep_for(ms);
    };
    {
      auto guard = quiet_system_for_take(c.suppress, c.quiet, stand_in->runner(stand_in), timing);
      EXPECT_EQ(guard.suppress_notifications(), c.suppress);
      EXPECT_EQ(guard.quiet_machine(), c.quiet);
      // The flag is still set at this point, so the suppressor can have added only "-STOP" calls,
      // which the filter removes.
      EXPECT_EQ(without_stops(stand_in->snapshot()), c.quieting);
      resume_system_after_take(guard);
      guard.release();  // once only, and the destructor adds nothing
    }
    Calls expected = c.quieting;
    expected.insert(expected.end(), c.release.begin(), c.release.end());
    if (c.suppress) {
      // The suppressor leaves its loop with a "-CONT" of its own, before or after the release's calls.
      ASSERT_TRUE(stand_in->wait_for([&](const Calls& calls) { return without_stops(calls).size() > expected.size(); }));
      expected.push_back({"-CONT", "NotificationCenter"});
      auto got = without_stops(stand_in->snapshot());
      // Only the part after the quieting calls is sorted, because only there can the two threads
      // interleave. With both switches on, the first three calls must match in order and the
      // remaining five in any order.
      std::sort(got.begin() + c.quieting.size(), got.end());
      std::sort(expected.begin() + c.quieting.size(), expected.end());
      EXPECT_EQ(got, expected);
    } else {
      // No thread was started in these cases, so the raw list is compared and a stray "-STOP"
      // would fail the test.
      EXPECT_EQ(stand_in->snapshot(), expected);
    }
    std::lock_guard lock(stand_in->mutex);
    // The suppressor's 150 ms pauses land in the same list, so only the 400 ms entries are
    // counted.
    EXPECT_EQ(std::count(stand_in->pauses.begin(), stand_in->pauses.end(), std::chrono::milliseconds(400)),
              c.suppress ? 1 : 0);
  }
}

TEST(TakeQuiet, SuppressorStopsAfterFiveMinutes) {
  auto stand_in = std::make_shared<StandIn>();
  auto active = std::make_shared<std::atomic<bool>>(true);
  auto clock = std::chrono::steady_clock::time_point{};
  QuietTiming timing;
  // Capturing the clock by reference works because the loop runs on this thread and ends before
  // the test does. Time moves only through `sleep`, so the 300 s pass without waiting.
  timing.now = [&clock] { return clock; };
  timing.sleep = [&clock](std::chrono::milliseconds ms) { clock += ms; };
  suppress_notifications_loop(active, stand_in->runner(stand_in), timing);
  // Check n happens at n × 150 ms. Check 2000 is at 300 000 ms, which is not above the cap, and
  // check 2001 at 300 150 ms breaks out, which leaves 2001 stops and the final "-CONT".
  const Calls calls = stand_in->snapshot();
  // Checks at 0, 150 ms … 300 000 ms (exactly 300 s still counts) each stop once.
  ASSERT_EQ(calls.size(), 2001u + 1u);
  EXPECT_EQ(calls.front(), (std::vector<std::string>{"-STOP", "NotificationCenter"}));
  EXPECT_EQ(calls.back(), (std::vector<std::string>{"-CONT", "NotificationCenter"}));
}

TEST(TakeQuiet, DroppedGuardReleasesOnce) {
  auto stand_in = std::make_shared<StandIn>();
  {
    auto guard = quiet_system_for_take(false, true, stand_in->runner(stand_in));
    // Both guards are destroyed at the end of this block, `moved` first. It sends the two "-CONT"
    // calls, and the emptied `guard` must add none.
    TakeQuietGuard moved(std::move(guard));
  }
  EXPECT_EQ(stand_in->snapshot(),
            (Calls{{"-STOP", "dasd"}, {"-STOP", "appstoreagent"}, {"-CONT", "dasd"}, {"-CONT", "appstoreagent"}}));
}

TEST(TakeQuiet, StandInReceivesEveryCall) {
  std::vector<std::string> signalled;
  {
    // Capturing by reference is enough: with notifications off no thread starts, and the guard is
    // gone before `signalled`.
    auto guard = quiet_system_for_take(false, true, killall_through([&](std::string_view signal, std::string_view name) {
      signalled.push_back(std::string(signal) + " " + std::string(name));
      return 0;
    }));
  }
  EXPECT_EQ(signalled, (std::vector<std::string>{"-STOP dasd", "-STOP appstoreagent", "-CONT dasd",
                                                 "-CONT appstoreagent"}));
  std::string plain;
  killall_through([&](std::string_view signal, std::string_view name) {
    plain = std::string(signal) + " " + std::string(name);
    // A non-zero outcome, unlike the 0 above, must make no difference to the runner.
    return 1;
  })({"NotificationCenter"});
  EXPECT_EQ(plain, "-TERM NotificationCenter");
}

TEST(TakeQuiet, HeldButtonLine) {
  testing::internal::CaptureStdout();
  release_take_held_buttons([] { return 1; });
  // A count of 0 prints nothing, so the captured text must be exactly the one line from the call
  // above.
  release_take_held_buttons([] { return 0; });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "🖱️ released 1 button(s) the take still held\n");
}

}  // namespace
}  // namespace fw::driven_take
