// Test helper of GTK code: turning the default main context until a condition holds. Included by
// *_test.cpp (and benchmarks) only; main thread.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace webview::test_support {

// Iterates the default main context (woken at least every 10 ms) until `done` holds or `limit`
// passes; answers whether it held. The default limit is generous: a slow 2-core machine starts
// WebKit's processes.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

}  // namespace webview::test_support
