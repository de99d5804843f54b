/*
 * Fetches one snapshot image through the installed starter callback, whichever thread asks. The
 * starter runs only on the main thread: a caller there starts it directly and turns the main
 * context while waiting, and any other caller posts an idle source and sleeps on a condition
 * variable. Both paths share one reference-counted `Request`, which the completion fills under its
 * mutex and the caller reads afterwards. The starter, its context and its thread sit in one locked
 * static, so `webview_set_snapshot_hook` has to run on the main thread before a snapshot can
 * succeed.
 */
#include "export_helpers/web_view_snapshot.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "export_helpers.h"

namespace fw::native {
namespace {

using namespace std::chrono_literals;

constexpr auto kSnapshotLimit = 5s;
constexpr guint kMainThreadStepMs = 5;

struct Hook {
  std::mutex mutex;
  FwWebViewSnapshotStarter starter = nullptr;
  void* context = nullptr;
  std::thread::id main_thread;  // the thread that installed the starter
};

Hook& hook() {
  static Hook instance;
  return instance;
}

// One snapshot's outcome, shared by the waiting caller and the completion (which may come after the
// caller gave up): each holds a reference, so a late completion never reaches the caller's frame.
struct Request {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;  // the completion came, or there was no web view to snapshot
  bool no_view = false;
  bool failed = false;
  std::optional<std::string> message;
  SurfaceRef surface;
};
using RequestRef = std::shared_ptr<Request>;

// Notifies with the mutex held, after `finished` is set, so a waiter that wakes sees the outcome
// complete.
void finish(Request& request, const std::function<void(Request&)>& fill) {
  std::lock_guard lock(request.mutex);
  fill(request);
  request.finished = true;
  request.changed.notify_all();
}

// Takes back the heap-allocated reference that `start` handed out, so it may run only once per
// request. The surface gets a reference of its own, and the starter can drop its own as soon as
// this returns.
void on_done(void* handle, void* surface, int32_t failed, const char* message) {
  const std::unique_ptr<RequestRef> owned(static_cast<RequestRef*>(handle));
  finish(**owned, [&](Request& r) {
    if (surface != nullptr) r.surface.reset(cairo_surface_reference(static_cast<cairo_surface_t*>(surface)));
    r.failed = failed != 0;
    if (message != nullptr && *message != '\0') r.message = message;
  });
}

// Main thread: hands the starter a reference of its own, which `on_done` gives back.
void start(const RequestRef& request, FwWindowRef window, FwWebViewSnapshotStarter starter, void* context) {
  // The handle stays owned here until the starter answers. A non-zero answer means `on_done` has
  // run or will run and deletes it; a zero answer means it never will, and the handle is freed
  // here.
  auto handle = std::make_unique<RequestRef>(request);
  if (starter(window, on_done, handle.get(), context) != 0) {
    handle.release();  // now owned by the completion
    return;
  }
  finish(*request, [](Request& r) { r.no_view = true; });
}

struct Posted {
  RequestRef request;
  FwWindowRef window;
  FwWebViewSnapshotStarter starter;
  void* context;
};

void post_to_main_context(Posted posted) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Posted*>(data);
        start(p->request, p->window, p->starter, p->context);
        return G_SOURCE_REMOVE;
      },
      new Posted(std::move(posted)), [](gpointer data) { delete static_cast<Posted*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

bool is_finished(Request& request) {
  std::lock_guard lock(request.mutex);
  return request.finished;
}

}  // namespace

std::expected<SurfaceRef, std::string> take_web_view_snapshot(FwWindowRef window) {
  FwWebViewSnapshotStarter starter = nullptr;
  void* context = nullptr;
  std::thread::id main_thread;
  {
    // Copied out so that the lock is free while the starter runs and the main context turns;
    // either may call back into this file.
    std::lock_guard lock(hook().mutex);
    starter = hook().starter;
    context = hook().context;
    main_thread = hook().main_thread;
  }
  if (starter == nullptr) return std::unexpected(std::string("WKWebView not found in render window"));

  auto request = std::make_shared<Request>();
  const auto deadline = std::chrono::steady_clock::now() + kSnapshotLimit;
  if (std::this_thread::get_id() == main_thread) {
    // The completion runs on this thread: keep the main context turning, in 5 ms steps.
    start(request, window, starter, context);
    // The blocking iteration below returns only when some source fires. This empty timer wakes it,
    // so the deadline is checked even when nothing else happens.
    const guint tick = g_timeout_add(kMainThreadStepMs, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!is_finished(*request) && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
  } else {
    post_to_main_context({request, window, starter, context});
    std::unique_lock lock(request->mutex);
    if (!request->changed.wait_until(lock, deadline, [&] { return request->finished; })) {
      return std::unexpected(std::string("WKWebView snapshot timed out"));
    }
  }

  std::lock_guard lock(request->mutex);
  // Only the main-thread wait gets here unfinished, since the worker path has already returned its
  // time-out text.
  if (!request->finished) return std::unexpected(std::string("WKWebView snapshot returned no image"));
  if (request->no_view) return std::unexpected(std::string("WKWebView not found in render window"));
  if (request->failed) return std::unexpected(request->message.value_or("Unknown snapshot error"));
  if (!request->surface) return std::unexpected(std::string("WKWebView snapshot returned no image"));
  return std::move(request->surface);
}

bool on_snapshot_main_thread() {
  std::lock_guard lock(hook().mutex);
  return hook().starter != nullptr && std::this_thread::get_id() == hook().main_thread;
}

}  // namespace fw::native

// Records the calling thread as the main thread, also when it clears the starter with null.
extern "C" void webview_set_snapshot_hook(FwWebViewSnapshotStarter starter, void* context) {
  auto& h = fw::native::hook();
  std::lock_guard lock(h.mutex);
  h.starter = starter;
  h.context = context;
  h.main_thread = std::this_thread::get_id();
}
