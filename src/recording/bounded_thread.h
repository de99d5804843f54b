// A worker thread of a take that the stop waits for with a time limit: its body runs on a new thread,
// an exception ending it counts as an abnormal end, and a wait that passes its limit detaches the
// thread, which then runs on unobserved. Move-only; the owner calls wait_for once.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace fw::recording {

enum class ThreadEnd { completed, panicked, timed_out, none };

class BoundedThread {
 public:
  BoundedThread() = default;
  static BoundedThread spawn(std::move_only_function<void()> body);
  BoundedThread(BoundedThread&&) noexcept = default;
  BoundedThread& operator=(BoundedThread&&) noexcept;
  // A thread never waited for is detached.
  ~BoundedThread();

  explicit operator bool() const { return thread_.joinable(); }
  // Waits at most `limit`; joins a thread that ended, detaches one that did not.
  ThreadEnd wait_for(std::chrono::milliseconds limit);
  // Detaches without waiting.
  void detach();

 private:
  std::thread thread_;
  std::future<bool> ended_;  // true when the body returned normally
};

}  // namespace fw::recording
