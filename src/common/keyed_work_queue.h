// Worker threads of their own for blocking work that must not hold a thread of a shared pool (child
// processes, device connections). At most `max_threads` jobs run at once; jobs submitted with the
// same key run one after another in submission order, and a job that waits for its key holds no
// thread. Threads are made when work arrives and end when nothing is runnable. Any thread may
// submit; a job must not throw (what it throws is dropped). The queue's state lives as long as its
// last thread, so a queue may be destroyed while its jobs still run.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace fw {

class KeyedWorkQueue {
 public:
  // `thread_name`: the name every worker thread gets (at most 15 characters are kept).
  KeyedWorkQueue(std::string thread_name, std::size_t max_threads);
  ~KeyedWorkQueue();
  KeyedWorkQueue(const KeyedWorkQueue&) = delete;
  KeyedWorkQueue& operator=(const KeyedWorkQueue&) = delete;

  void submit(std::string key, std::function<void()> job);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace fw
