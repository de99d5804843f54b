#include "editor/open_lock.h"

namespace fw::editor {

void OpenLock::run_locked(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(job));
    if (running_) return;
    running_ = true;
  }
  spawn_([this] { drain(); });
}

void OpenLock::drain() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        running_ = false;
        return;
      }
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job answers its own caller; a fault in one must not keep the lock held for ever.
    }
  }
}

}  // namespace fw::editor
