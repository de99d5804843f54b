/*
 * Runs a body on its own thread and reports its end through a shared promise, which lets the owner
 * wait with a time limit that a plain join does not offer.
 */
#include "recording/bounded_thread.h"

#include <memory>

namespace fw::recording {

BoundedThread BoundedThread::spawn(std::move_only_function<void()> body) {
  auto done = std::make_shared<std::promise<bool>>();
  BoundedThread t;
  t.ended_ = done->get_future();
  t.thread_ = std::thread([body = std::move(body), done]() mutable {
    bool normal = true;
    try {
      body();
    } catch (...) {
      normal = false;
    }
    done->set_value(normal);
  });
  return t;
}

BoundedThread& BoundedThread::operator=(BoundedThread&& other) noexcept {
  if (this != &other) {
    // Assigning over a std::thread that is still joinable terminates the process, so the old one
    // is let go first.
    detach();
    thread_ = std::move(other.thread_);
    ended_ = std::move(other.ended_);
  }
  return *this;
}

BoundedThread::~BoundedThread() { detach(); }

ThreadEnd BoundedThread::wait_for(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return ThreadEnd::none;
  if (ended_.wait_for(limit) != std::future_status::ready) {
    thread_.detach();
    return ThreadEnd::timed_out;
  }
  const bool normal = ended_.get();
  // The result is already set, so this waits only for the thread's last steps.
  thread_.join();
  return normal ? ThreadEnd::completed : ThreadEnd::panicked;
}

void BoundedThread::detach() {
  if (thread_.joinable()) thread_.detach();
}

}  // namespace fw::recording
