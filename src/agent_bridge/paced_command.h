// Bridge commands that pace their steps: a coroutine whose waits are timer waits, so no thread is
// held while it waits. It starts on the caller's thread, resumes on whichever thread the pacer's
// timer fires on (one step at a time), and frees itself at its end.
#pragma once

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "agent_bridge/native_router.h"

namespace fw::agent_bridge {

using PaceClock = std::chrono::steady_clock;

// The clock and the timer of paced commands: the steady clock and the task pool's timers in the
// application, a virtual clock in tests. `run_at` runs its task once the clock reaches the instant.
struct Pacer {
  std::function<PaceClock::time_point()> now;
  std::function<void(PaceClock::time_point, std::function<void()>)> run_at;
};

// The return type of a paced command: `co_return` an outcome and it goes to the RouteDone among
// the coroutine's parameters, exactly once; an escaping exception answers "agent command failed: {}".
struct PacedCommand {
  struct promise_type {
    template <class... Args>
    explicit promise_type(Args&... args) {
      (take(args), ...);
    }
    PacedCommand get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_value(RouteOutcome outcome) { answer(std::move(outcome)); }
    void unhandled_exception() noexcept {
      try {
        std::rethrow_exception(std::current_exception());
      } catch (const std::exception& error) {
        answer(std::unexpected(std::string("agent command failed: ") + error.what()));
      } catch (...) {
        answer(std::unexpected(std::string("agent command failed")));
      }
    }

   private:
    template <class T>
    void take(T&) {}
    void take(RouteDone& done) { done_ = done; }
    void answer(RouteOutcome outcome) noexcept {
      if (!done_) return;
      auto done = std::exchange(done_, nullptr);
      try {
        done(NativeAnswer{std::move(outcome), {}});
      } catch (...) {
      }
    }
    RouteDone done_;
  };
};

// `co_await wait_until(pacer, at)`: goes on at once when `at` has passed, else on the pacer's timer.
struct WaitUntil {
  const Pacer& pacer;
  PaceClock::time_point at;
  bool await_ready() const { return pacer.now() >= at; }
  void await_suspend(std::coroutine_handle<> handle) const {
    pacer.run_at(at, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};
inline WaitUntil wait_until(const Pacer& pacer, PaceClock::time_point at) { return {pacer, at}; }
inline WaitUntil wait_for(const Pacer& pacer, std::chrono::milliseconds pause) { return {pacer, pacer.now() + pause}; }

}  // namespace fw::agent_bridge
