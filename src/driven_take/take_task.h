// The coroutine type of the take's step phase and its one wait. A TakeTask starts when awaited and
// hands control straight back to its awaiter when it ends, so a chain of them that never suspends
// runs like plain calls. TakeWait waits through the clock's timer when it has one (no thread is held
// meanwhile; the coroutine resumes on the timer's thread), else by sleeping on the caller's thread.
#pragma once

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "driven_take/take_cancel.h"

namespace fw::driven_take {

template <class T>
class [[nodiscard]] TakeTask {
 public:
  struct promise_type {
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> continuation;

    TakeTask get_return_object() { return TakeTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        const auto next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void return_value(T v) { value.emplace(std::move(v)); }
    void unhandled_exception() { error = std::current_exception(); }
  };

  TakeTask(TakeTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  TakeTask& operator=(TakeTask&&) = delete;
  ~TakeTask() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
    handle_.promise().continuation = awaiter;
    return handle_;
  }
  T await_resume() {
    if (handle_.promise().error) std::rethrow_exception(handle_.promise().error);
    return std::move(*handle_.promise().value);
  }

  // Runs a task that never suspends (every wait sleeps) to its end on this thread.
  T run_here() {
    handle_.resume();
    return await_resume();
  }

 private:
  explicit TakeTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

// Runs `task` once `ms` milliseconds have passed; any thread.
using TakeTimer = std::function<void(std::uint64_t ms, std::function<void()> task)>;

// `co_await take_wait(ms, timer, sleep)`: cancellable_take_sleep, in slices of at most 40 ms on the
// timer when there is one, else through `sleep`. Answers kTakeCancelledText when cancelled.
struct TakeWait {
  std::uint64_t remaining;
  const TakeTimer& timer;
  const TakeSliceSleep& sleep;
  std::coroutine_handle<> handle{};
  std::optional<std::expected<void, std::string>> outcome;

  bool finished() {
    if (TAKE_CANCEL_REQUESTED.load()) outcome = std::unexpected(std::string(kTakeCancelledText));
    else if (remaining == 0) outcome.emplace();
    return outcome.has_value();
  }
  void next_slice() {
    const std::uint64_t slice = std::min<std::uint64_t>(remaining, 40);
    remaining -= slice;
    timer(slice, [this] {
      if (finished()) {
        handle.resume();
      } else {
        next_slice();
      }
    });
  }
  bool await_ready() {
    if (!timer) outcome = cancellable_take_sleep(std::exchange(remaining, 0), sleep);
    return outcome || finished();
  }
  void await_suspend(std::coroutine_handle<> h) {
    handle = h;
    next_slice();
  }
  std::expected<void, std::string> await_resume() { return std::move(*outcome); }
};
inline TakeWait take_wait(std::uint64_t ms, const TakeTimer& timer, const TakeSliceSleep& sleep) {
  return TakeWait{ms, timer, sleep};
}

}  // namespace fw::driven_take
