// Holding the machine still during a take: background schedulers paused, notification banners held
// back by a suppressor thread, and every synthetic button the take still holds released at its end.
// Every process-control call goes through a runner given by the caller (on Linux the system-process
// stand-in, so nothing is signalled on this machine). Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fw::driven_take {

inline constexpr const char* kKillallPath = "/usr/bin/killall";

// One "/usr/bin/killall" call with its arguments; the outcome is ignored.
using KillallRunner = std::function<void(const std::vector<std::string>& args)>;

// A runner that hands each call to `signal` (the system-process stand-in's "killall <signal> <name>"):
// a call without a signal argument is killall's default, "-TERM".
KillallRunner killall_through(std::function<int(std::string_view signal, std::string_view name)> signal);

// The suppressor's clock and pause, replaceable by tests.
struct QuietTiming {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;  // none: the thread sleeps
};

// Released exactly once: by resume_system_after_take, or when the last owner drops it.
class TakeQuietGuard {
 public:
  TakeQuietGuard(std::shared_ptr<std::atomic<bool>> active, bool suppress_notifications, bool quiet_machine,
                 KillallRunner run, QuietTiming timing);
  TakeQuietGuard(TakeQuietGuard&& other) noexcept;
  TakeQuietGuard& operator=(TakeQuietGuard&&) = delete;
  ~TakeQuietGuard();

  bool suppress_notifications() const { return suppress_notifications_; }
  bool quiet_machine() const { return quiet_machine_; }
  // Continues what quieting paused; the 400 ms pause for notifications blocks the caller. Once only.
  void release();

 private:
  std::shared_ptr<std::atomic<bool>> active_;
  bool suppress_notifications_;
  bool quiet_machine_;
  KillallRunner run_;
  QuietTiming timing_;
  bool released_ = false;
};

// Pauses "dasd" and "appstoreagent" when `quiet_machine`; when `suppress_notifications`, ends
// "NotificationCenter" once and starts the detached suppressor thread.
TakeQuietGuard quiet_system_for_take(bool suppress_notifications, bool quiet_machine, KillallRunner run,
                                     QuietTiming timing = {});

// The suppressor's body: "-STOP" to "NotificationCenter" every 150 ms while `active`, for at most
// 300 s, then one "-CONT".
void suppress_notifications_loop(const std::shared_ptr<std::atomic<bool>>& active, const KillallRunner& run,
                                 const QuietTiming& timing = {});

// The guard's release.
void resume_system_after_take(TakeQuietGuard& guard);

// Releases every held synthetic button through `release` (answers how many) and prints
// "🖱️ released {} button(s) the take still held" when any was.
void release_take_held_buttons(const std::function<int()>& release);

}  // namespace fw::driven_take
