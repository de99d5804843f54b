// A task posted to an Asio thread pool at a steady-clock time, on a timer of that pool: no thread
// waits meanwhile. The task pool's timers (App::spawn_at) and the benchmarks use it. Any thread.
#pragma once

#include <chrono>
#include <functional>

#include <asio/thread_pool.hpp>

namespace webview {

// Runs `task` on `pool` once the steady clock reaches `at` (at once when it has). A timer cancelled
// by the pool's end never runs its task. Exceptions from `task` are the caller's to catch.
void post_at(asio::thread_pool& pool, std::chrono::steady_clock::time_point at, std::function<void()> task);

}  // namespace webview
