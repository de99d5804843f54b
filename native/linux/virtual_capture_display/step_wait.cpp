/*
 * Measures one step either by sleeping or, when the calling thread owns the context, by running
 * that context until a one-shot timer sets a local flag.
 */
#include "virtual_capture_display/step_wait.h"

#include <glib.h>

#include <chrono>
#include <thread>

namespace fw::native::virtual_display {

void wait_one_step() { wait_one_step_on(g_main_context_default()); }

void wait_one_step_on(GMainContext* context) {
  if (!g_main_context_is_owner(context)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return;
  }
  bool fired = false;
  GSource* timer = g_timeout_source_new(20);
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        // Removing the source after one shot matters: its data points at a local variable that is
        // gone once the wait returns.
        return G_SOURCE_REMOVE;
      },
      &fired, nullptr);
  g_source_attach(timer, context);
  // The context keeps its own reference until the source is removed.
  g_source_unref(timer);
  while (!fired) g_main_context_iteration(context, TRUE);
}

}  // namespace fw::native::virtual_display
