/*
 * Runs a task through a one-shot pool timer; the wait's handler holds the timer, because
 * destroying it would cancel the wait.
 */
#include "webview/pool_timer.h"

#include <memory>

#include <asio/steady_timer.hpp>

namespace webview {

void post_at(asio::thread_pool& pool, std::chrono::steady_clock::time_point at, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(pool.get_executor(), at);
  timer->async_wait([timer, task = std::move(task)](const std::error_code& error) {
    if (!error) task();
  });
}

}  // namespace webview
