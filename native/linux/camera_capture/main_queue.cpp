/*
 * Collects work from any thread in one locked queue and runs it in order from a GLib idle source
 * on the default main context. The first post into an idle queue schedules the source, and later
 * posts join the same drain. A blocking call is a post plus a wait on a shared flag.
 */
#include "camera_capture/main_queue.h"

#include <glib.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

namespace fw::native {
namespace {

struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;  // guarded by mutex
  bool scheduled = false;                  // an idle source will drain `work`; guarded by mutex
};

MainQueue& queue() {
  static MainQueue* instance = new MainQueue();  // outlives every poster
  return *instance;
}

gboolean drain(gpointer) {
  MainQueue& q = queue();
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(q.mutex);
      if (q.work.empty()) {
        // Cleared under the lock that saw the queue empty, so a later post schedules a new drain
        // and no work is stranded.
        q.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      next = std::move(q.work.front());
      q.work.pop_front();
    }
    try {
      // Runs unlocked, so work may itself post more.
      next();
    } catch (...) {
      std::fprintf(stderr, "[CameraCapture] main-thread work failed\n");
    }
  }
}

}  // namespace

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void post_to_main(std::function<void()> work) {
  MainQueue& q = queue();
  std::lock_guard lock(q.mutex);
  q.work.push_back(std::move(work));
  if (!q.scheduled) {
    q.scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &drain, nullptr, nullptr);
  }
}

bool run_on_main(std::function<void()> work, std::chrono::milliseconds timeout) {
  // Waiting here would block the very loop that has to run the work.
  if (on_main_thread()) {
    work();
    return true;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
  };
  // Shared, because after a timeout the caller's frame is gone while the queued work still sets
  // the flag.
  auto done = std::make_shared<Done>();
  post_to_main([work = std::move(work), done] {
    work();
    std::lock_guard lock(done->mutex);
    done->done = true;
    done->ran.notify_all();
  });
  std::unique_lock lock(done->mutex);
  return done->ran.wait_for(lock, timeout, [&] { return done->done; });
}

}  // namespace fw::native
