// The main loop's side of the shell's threads: the FIFO of closures that run on the GTK main loop,
// the waiting main-thread call built on it, and the catch-all at every boundary of the shell.
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

namespace webview {

// FIFO of closures run on the default GLib main context, in posting order. post() from any thread;
// drained by the thread that iterates that context (the main thread).
class MainQueue {
 public:
  MainQueue() = default;
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;
  void post(std::function<void()> fn);

 private:
  static int drain(void* self);
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  unsigned source_ = 0;                      // idle source while scheduled; guarded by mutex_
};

// Runs `fn` through `queue` and waits at most `timeout` for it to start; once it has started, waits
// for it to finish. A call still queued when the caller gives up is cancelled: it never runs, so
// nothing it would read or write is touched after the caller has returned (give `fn` shared ownership
// of what it uses all the same). When `stopped` answers true where the call would run (the loop is
// shutting down), it does not run either; when `gone` answers true while the call is still queued
// (nothing drains the queue any more), the caller stops waiting. Any thread but the one draining
// `queue`. Errors: "timed out waiting for the main thread", "main-thread call failed: uncaught
// exception", "the main loop has stopped".
std::expected<void, std::string> call_and_wait(MainQueue& queue, std::function<void()> fn,
                                               std::chrono::milliseconds timeout,
                                               std::function<bool()> stopped = {}, std::function<bool()> gone = {});

// Runs `fn`; an exception that escapes is reported through the panic hook (common/panic.h) and
// logged as "[webview] <where>: <what>". True when `fn` returned normally. Any thread.
bool run_guarded(const char* where, const std::function<void()>& fn);
void log_line(const std::string& text);  // "[webview] <text>" on standard error

}  // namespace webview
