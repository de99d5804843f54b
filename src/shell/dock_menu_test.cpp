/*
 * Drives the installation through a scripted loop and checks its log lines, attempt times and
 * failure count. Each test hands the loop's environment to the installer, which only queues the
 * first attempt; pump then runs that attempt and every retry it queues, without real waiting.
 */
#include "shell/dock_menu.h"

#include <gtest/gtest.h>

#include <deque>

namespace fw {
namespace {

// A main loop of our own: scheduled work runs when the test pumps it, with a fake clock.
struct FakeLoop {
  // Due time and work, run in insertion order and not sorted by time; that suffices because an
  // attempt queues at most one successor.
  std::deque<std::pair<std::uint32_t, std::function<void()>>> queue;
  std::uint32_t now_ms = 0;
  std::vector<std::string> lines;
  std::optional<std::uint32_t> delegate_from_ms;  // none: never
  std::vector<std::uint32_t> attempts_at;

  // The lambdas hold `this`, so the loop must stay alive while the installer can still call them.
  DockInstallEnvironment environment() {
    DockInstallEnvironment env;
    env.delegate = [this]() -> std::optional<std::string> {
      attempts_at.push_back(now_ms);
      if (delegate_from_ms && now_ms >= *delegate_from_ms) return "app.framewell";
      return std::nullopt;
    };
    env.schedule = [this](std::uint32_t delay, std::function<void()> fn) { queue.emplace_back(now_ms + delay, std::move(fn)); };
    env.log = [this](const std::string& line) { lines.push_back(line); };
    return env;
  }
  void pump() {
    while (!queue.empty()) {
      // The entry is taken out before it runs, because running it may append to the same queue.
      auto [at, fn] = std::move(queue.front());
      queue.pop_front();
      now_ms = at;
      fn();
    }
  }
};

const std::string kRetry = "[framewell-dock-menu] NSApp.delegate still nil; retrying soon";
const std::string kInstalled = "[framewell-dock-menu] installed on app.framewell";

void callback(std::int32_t) {}

TEST(DockMenu, InstallsAfterTheCallersWorkWhenTheDelegateIsThere) {
  FakeLoop loop;
  loop.delegate_from_ms = 0;
  set_dock_install_environment(loop.environment());
  framewell_install_dock_menu(callback);
  EXPECT_TRUE(loop.lines.empty());  // queued, not run inside the call
  EXPECT_EQ(dock_menu_callback(), &callback);
  loop.pump();
  EXPECT_EQ(loop.lines, std::vector<std::string>{kInstalled});
  EXPECT_EQ(dock_install_failures(), 0);
}

TEST(DockMenu, ALateDelegateIsFoundByTheFirstRetry) {
  FakeLoop loop;
  // The attempt at 0 ms comes before 30 and fails; the retry at 50 ms succeeds.
  loop.delegate_from_ms = 30;
  set_dock_install_environment(loop.environment());
  framewell_install_dock_menu(callback);
  loop.pump();
  EXPECT_EQ(loop.lines, (std::vector<std::string>{kRetry, kInstalled}));
  EXPECT_EQ(loop.attempts_at, (std::vector<std::uint32_t>{0, 50}));
}

TEST(DockMenu, GivesUpAfterTwentyOneAttempts) {
  FakeLoop loop;
  set_dock_install_environment(loop.environment());
  framewell_install_dock_menu(callback);
  loop.pump();
  EXPECT_EQ(loop.lines, std::vector<std::string>(21, kRetry));
  EXPECT_EQ(loop.attempts_at.size(), 21u);
  // The first attempt runs at 0 ms and twenty retries follow, 50 ms apart: 20 * 50 = 1000.
  EXPECT_EQ(loop.attempts_at.back(), 1000u);
  EXPECT_EQ(dock_install_failures(), 21);
}

}  // namespace
}  // namespace fw
