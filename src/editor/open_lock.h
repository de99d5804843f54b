// `EDITOR_OPEN_LOCK` as a strand: opens and resumes of editor windows run one at a time, in the
// order they asked, each as a task of the task pool. A waiting open holds no thread, so waiting
// never starves the pool, and nothing ever waits for the lock on the main thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace fw::editor {

class OpenLock {
 public:
  using Spawn = std::function<void(std::function<void()>)>;
  // `spawn` runs a task on the task pool; it must outlive the lock.
  explicit OpenLock(Spawn spawn) : spawn_(std::move(spawn)) {}
  OpenLock(const OpenLock&) = delete;
  OpenLock& operator=(const OpenLock&) = delete;

  // Runs `job` once every job posted before it has ended, holding the lock for its whole run.
  // Any thread.
  void run_locked(std::function<void()> job);

 private:
  void drain();

  Spawn spawn_;
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;  // guarded by mutex_
  bool running_ = false;                        // a drain task is on the pool; guarded by mutex_
};

}  // namespace fw::editor
