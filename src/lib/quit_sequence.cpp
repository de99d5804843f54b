/*
 * Collects stop functions while the application runs and calls them once the event loop is over.
 * The pools are shut down first, then the steps run one after another, each on its own helper
 * thread so that a stuck one cannot hold up the exit for longer than its bound. Lateness is logged
 * and passed up as false, while the remaining steps still run.
 */
#include "lib/quit_sequence.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/panic.h"
#include "diagnostics/native_log.h"

namespace fw {
namespace {

constexpr std::chrono::milliseconds kPoolBound{5000};
constexpr std::chrono::milliseconds kStepBound{3000};

struct QuitSteps {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::function<void()>>> steps;  // guarded by mutex
};

QuitSteps& quit_steps() {
  static QuitSteps* value = new QuitSteps();  // never destroyed: read while the process ends
  return *value;
}

void log_overdue(std::string_view name, std::chrono::milliseconds bound) {
  write_log_line(kCoreLogSource, "warn", std::nullopt,
                 fmt::format("quit: {} did not end within {} ms", name, bound.count()));
}

// Runs `step` on a helper thread and waits at most `bound`; false (helper left running) when late.
bool run_bounded(const std::string& name, std::function<void()> step, std::chrono::milliseconds bound) {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  // Owned jointly with the helper: a late helper is detached and still locks this after the
  // function has returned, when a local object would be gone.
  auto done = std::make_shared<Done>();
  std::thread helper([name, step = std::move(step), done] {
    (void)guard(name, step);
    // Reached once guard returns, whatever its result, so a step that failed still counts as
    // ended. Setting the flag under the mutex keeps the waiter from missing the wake-up.
    std::lock_guard lock(done->mutex);
    done->done = true;
    done->changed.notify_all();
  });
  std::unique_lock lock(done->mutex);
  if (!done->changed.wait_for(lock, bound, [&] { return done->done; })) {
    lock.unlock();
    helper.detach();
    log_overdue(name, bound);
    return false;
  }
  lock.unlock();
  helper.join();
  return true;
}

}  // namespace

void add_quit_step(std::string name, std::function<void()> stop) {
  auto& all = quit_steps();
  std::lock_guard lock(all.mutex);
  all.steps.emplace_back(std::move(name), std::move(stop));
}

bool run_quit_steps(std::chrono::milliseconds each) {
  std::vector<std::pair<std::string, std::function<void()>>> steps;
  {
    auto& all = quit_steps();
    std::lock_guard lock(all.mutex);
    // Empties the registry, so a second call does not repeat these steps. They then run without
    // the lock, and a step may call add_quit_step without deadlock.
    steps.swap(all.steps);
  }
  bool all_ended = true;
  // Steps registered as A, B, C run as C, B, A. The waits add up: with 3000 ms each, three stuck
  // steps take about 9 seconds.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (!run_bounded(it->first, std::move(it->second), each)) all_ended = false;
  }
  return all_ended;
}

bool stop_application_threads(webview::App& app) {
  const bool pools = app.shut_down(kPoolBound);
  if (!pools) log_overdue("the task and blocking pools", kPoolBound);
  // Runs even when the pools were late; the two results are combined only afterwards.
  const bool steps = run_quit_steps(kStepBound);
  return pools && steps;
}

}  // namespace fw
