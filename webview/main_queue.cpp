#include "webview/main_queue.h"

#include <glib.h>

#include <condition_variable>
#include <iostream>
#include <algorithm>
#include <memory>

#include "common/panic.h"

namespace webview {
namespace {

// One waiting call. The waiter and the posted closure share it; the closure alone holds the Ticket.
struct CallState {
  enum class Phase { Queued, Running, Done, Failed, Cancelled, Stopped };
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::Queued;  // guarded by mutex

  void set(Phase next) {
    std::lock_guard lock(mutex);
    phase = next;
    changed.notify_all();
  }
};

// Marks a call whose closure is destroyed without having run (the loop went away) as stopped, so its
// waiter does not wait for the time-out.
struct Ticket {
  explicit Ticket(std::shared_ptr<CallState> s) : state(std::move(s)) {}
  std::shared_ptr<CallState> state;
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket() {
    std::lock_guard lock(state->mutex);
    if (state->phase == CallState::Phase::Queued) {
      state->phase = CallState::Phase::Stopped;
      state->changed.notify_all();
    }
  }
};

}  // namespace

void log_line(const std::string& text) { std::cerr << "[webview] " << text << std::endl; }

bool run_guarded(const char* where, const std::function<void()>& fn) {
  if (auto done = fw::guard(where, fn); !done) {
    log_line(done.error());
    return false;
  }
  return true;
}

MainQueue::~MainQueue() {
  std::lock_guard lock(mutex_);
  if (source_ != 0) g_source_remove(source_);
}

void MainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&MainQueue::drain), this, nullptr);
}

int MainQueue::drain(void* data) {
  auto* self = static_cast<MainQueue*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->queue_);
    self->source_ = 0;
  }
  for (auto& fn : batch) run_guarded("main-thread closure", fn);
  return G_SOURCE_REMOVE;
}

std::expected<void, std::string> call_and_wait(MainQueue& queue, std::function<void()> fn,
                                               std::chrono::milliseconds timeout, std::function<bool()> stopped,
                                               std::function<bool()> gone) {
  using Phase = CallState::Phase;
  auto state = std::make_shared<CallState>();
  auto ticket = std::make_shared<Ticket>(state);
  queue.post([ticket, fn = std::move(fn), stopped = std::move(stopped)] {
    CallState& s = *ticket->state;
    {
      std::lock_guard lock(s.mutex);
      if (s.phase != Phase::Queued) return;  // the caller gave up: do nothing
      if (stopped && stopped()) {
        s.phase = Phase::Stopped;
        s.changed.notify_all();
        return;
      }
      s.phase = Phase::Running;
    }
    s.set(run_guarded("main-thread call", fn) ? Phase::Done : Phase::Failed);
  });
  ticket.reset();  // the closure owns the last reference

  // Waits in short slices, so that a loop that has gone for good is noticed.
  constexpr std::chrono::milliseconds kSlice{50};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(state->mutex);
  while (state->phase == Phase::Queued) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      state->phase = Phase::Cancelled;
      return std::unexpected(std::string("timed out waiting for the main thread"));
    }
    if (gone && gone()) {
      state->phase = Phase::Cancelled;
      return std::unexpected(std::string("the main loop has stopped"));
    }
    state->changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now));
  }
  // Started in time: the call finishes on the main thread, so wait for its end.
  state->changed.wait(lock, [&] { return state->phase != Phase::Running; });
  switch (state->phase) {
    case Phase::Done: return {};
    case Phase::Failed: return std::unexpected(std::string("main-thread call failed: uncaught exception"));
    default: return std::unexpected(std::string("the main loop has stopped"));
  }
}

}  // namespace webview
