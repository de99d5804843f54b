/*
 * Stops background processes for the length of a take and lets them go on afterwards.
 * quiet_system_for_take sends the opening signals, may start a detached thread on
 * suppress_notifications_loop, and returns a guard whose release, called directly or by its
 * destructor, sends the closing ones. Guard and thread share one atomic flag, which has to be true
 * before the thread starts and which release clears to end the loop. Both call copies of the same
 * runner, possibly at the same moment, so a runner has to stand concurrent calls.
 */
#include "driven_take/take_quiet.h"

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace fw::driven_take {
namespace {

constexpr auto kSuppressPeriod = std::chrono::milliseconds(150);
constexpr auto kSuppressCap = std::chrono::seconds(300);
constexpr auto kReleasePause = std::chrono::milliseconds(400);

void pause_for(const QuietTiming& timing, std::chrono::milliseconds ms) {
  if (timing.sleep) {
    timing.sleep(ms);
  } else {
    std::this_thread::sleep_for(ms);
  }
}

}  // namespace

KillallRunner killall_through(std::function<int(std::string_view signal, std::string_view name)> signal) {
  return [signal = std::move(signal)](const std::vector<std::string>& args) {
    // An empty list, or one of three or more arguments, matches neither line and signals nothing.
    if (args.size() == 1) (void)signal("-TERM", args[0]);
    if (args.size() == 2) (void)signal(args[0], args[1]);
  };
}

TakeQuietGuard::TakeQuietGuard(std::shared_ptr<std::atomic<bool>> active, bool suppress_notifications,
                               bool quiet_machine, KillallRunner run, QuietTiming timing)
    : active_(std::move(active)),
      suppress_notifications_(suppress_notifications),
      quiet_machine_(quiet_machine),
      run_(std::move(run)),
      timing_(std::move(timing)) {}

TakeQuietGuard::TakeQuietGuard(TakeQuietGuard&& other) noexcept
    : active_(std::move(other.active_)),
      suppress_notifications_(other.suppress_notifications_),
      quiet_machine_(other.quiet_machine_),
      run_(std::move(other.run_)),
      timing_(std::move(other.timing_)),
      released_(other.released_) {
  // The source's runner has been moved away, so its destructor must find it released and return
  // before calling it.
  other.released_ = true;
}

TakeQuietGuard::~TakeQuietGuard() { release(); }

void TakeQuietGuard::release() {
  if (released_) return;
  released_ = true;
  if (quiet_machine_) {
    run_({"-CONT", "dasd"});
    run_({"-CONT", "appstoreagent"});
  }
  if (suppress_notifications_) {
    // Clearing the flag first gives the loop, which looks every 150 ms, time to end within the 400
    // ms pause, so no late "-STOP" normally follows the "-CONT". That "-CONT" comes before the
    // plain call because a stopped process acts on a TERM only once it is continued.
    active_->store(false);
    pause_for(timing_, kReleasePause);
    run_({"-CONT", "NotificationCenter"});
    run_({"NotificationCenter"});
  }
}

TakeQuietGuard quiet_system_for_take(bool suppress_notifications, bool quiet_machine, KillallRunner run,
                                     QuietTiming timing) {
  auto active = std::make_shared<std::atomic<bool>>(false);
  if (quiet_machine) {
    run({"-STOP", "dasd"});
    run({"-STOP", "appstoreagent"});
  }
  if (suppress_notifications) {
    run({"NotificationCenter"});
    active->store(true);
    try {
      // The lambda owns copies of all three, so the detached thread can outlive the guard and the
      // moves below.
      std::thread([active, run, timing] { suppress_notifications_loop(active, run, timing); }).detach();
    } catch (const std::system_error& error) {
      // Without the thread the banners are held back by the one end above only.
      std::fprintf(stderr, "⚠️ notification suppressor not started: %s\n", error.what());
    }
  }
  return TakeQuietGuard(std::move(active), suppress_notifications, quiet_machine, std::move(run), std::move(timing));
}

void suppress_notifications_loop(const std::shared_ptr<std::atomic<bool>>& active, const KillallRunner& run,
                                 const QuietTiming& timing) {
  const auto start = timing.now();
  while (active->load()) {
    if (timing.now() - start > kSuppressCap) break;
    run({"-STOP", "NotificationCenter"});
    pause_for(timing, kSuppressPeriod);
  }
  // Also reached through the cap, while the guard may still be held, so the process is not left
  // stopped until release.
  run({"-CONT", "NotificationCenter"});
}

void resume_system_after_take(TakeQuietGuard& guard) { guard.release(); }

void release_take_held_buttons(const std::function<int()>& release) {
  const int released = release();
  if (released > 0) {
    std::fputs(fmt::format("🖱️ released {} button(s) the take still held\n", released).c_str(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace fw::driven_take
