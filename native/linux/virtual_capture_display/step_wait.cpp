#include "virtual_capture_display/step_wait.h"

#include <glib.h>

#include <chrono>
#include <thread>

namespace fw::native::virtual_display {

void wait_one_step() {
  GMainContext* context = g_main_context_default();
  if (!g_main_context_is_owner(context)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return;
  }
  bool fired = false;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &fired, nullptr);
  while (!fired) g_main_context_iteration(context, TRUE);
}

}  // namespace fw::native::virtual_display
