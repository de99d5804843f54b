#include "common/keyed_work_queue.h"

#include <pthread.h>

#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace fw {

struct KeyedWorkQueue::State {
  std::string thread_name;
  std::size_t max_threads = 1;
  std::mutex mutex;  // guards everything below
  struct Job {
    std::string key;
    std::function<void()> run;
  };
  std::deque<Job> waiting;         // submission order
  std::set<std::string> running;   // keys with a job on a thread now
  std::size_t threads = 0;         // worker threads alive

  // The first waiting job whose key is free, taken out of the queue; lock held.
  bool take_runnable(Job& out) {
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (running.contains(it->key)) continue;
      out = std::move(*it);
      waiting.erase(it);
      running.insert(out.key);
      return true;
    }
    return false;
  }
};

namespace {

void work(std::shared_ptr<KeyedWorkQueue::State> state, KeyedWorkQueue::State::Job job) {
  pthread_setname_np(pthread_self(), state->thread_name.substr(0, 15).c_str());
  for (;;) {
    try {
      job.run();
    } catch (...) {
    }
    std::lock_guard lock(state->mutex);
    state->running.erase(job.key);
    if (!state->take_runnable(job)) {
      --state->threads;
      return;
    }
  }
}

}  // namespace

KeyedWorkQueue::KeyedWorkQueue(std::string thread_name, std::size_t max_threads)
    : state_(std::make_shared<State>()) {
  state_->thread_name = std::move(thread_name);
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
}

KeyedWorkQueue::~KeyedWorkQueue() = default;

void KeyedWorkQueue::submit(std::string key, std::function<void()> job) {
  State::Job next;
  {
    std::lock_guard lock(state_->mutex);
    state_->waiting.push_back({std::move(key), std::move(job)});
    if (state_->threads >= state_->max_threads || !state_->take_runnable(next)) return;
    ++state_->threads;
  }
  try {
    std::thread(work, state_, std::move(next)).detach();
  } catch (...) {
    // No thread: run it here rather than lose it.
    work(state_, std::move(next));
  }
}

}  // namespace fw
