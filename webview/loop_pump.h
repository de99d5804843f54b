// For tests that drive the shell on their own main thread: iterates the GTK main loop until a
// condition holds or a time limit passes. Main thread.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace webview {

// True once `done` holds; false when `limit` passed first (30 s by default: generous, as a slow
// 2-core machine starts WebKit's processes). A 20 ms tick keeps the loop waking.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

}  // namespace webview
