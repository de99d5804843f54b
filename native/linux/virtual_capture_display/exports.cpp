// The exported functions over the process's one layer on the RandR backend. The held monitor is
// deleted when the process exits (the exit path, which a first SIGTERM takes as well): monitors
// outlive their client on a server started with -noreset.
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "framewell_virtual_capture_display.h"
#include "virtual_capture_display/capture_display_layer.h"
#include "virtual_capture_display/randr_server.h"

namespace fw::native::virtual_display {
namespace {

// 20 ms: on the thread that owns the default main context by iterating it (so the shell keeps
// dispatching), elsewhere by sleeping.
void wait_step() {
  GMainContext* context = g_main_context_default();
  if (!g_main_context_is_owner(context)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return;
  }
  bool fired = false;
  g_timeout_add_full(G_PRIORITY_DEFAULT, 20,
                     [](gpointer data) -> gboolean {
                       *static_cast<bool*>(data) = true;
                       return G_SOURCE_REMOVE;
                     },
                     &fired, nullptr);
  while (!fired) g_main_context_iteration(context, TRUE);
}

CaptureDisplayLayer& layer() {
  // Never destroyed: the exit handler and late callers may still reach it.
  static CaptureDisplayLayer* instance = [] {
    auto* made = new CaptureDisplayLayer(*make_randr_display_server().release(), wait_step);
    std::atexit([] { layer().release_at_exit(); });
    return made;
  }();
  return *instance;
}

}  // namespace
}  // namespace fw::native::virtual_display

using fw::native::virtual_display::layer;

extern "C" FW_NATIVE_EXPORT int32_t framewell_virtual_capture_display_start_sized(uint32_t logicalWidth,
                                                                                  uint32_t logicalHeight,
                                                                                  VirtualCaptureDisplayStatus* status) {
  return layer().start_sized(logicalWidth, logicalHeight, status);
}

extern "C" FW_NATIVE_EXPORT int32_t framewell_virtual_capture_display_start(VirtualCaptureDisplayStatus* status) {
  return layer().start(status);
}

extern "C" FW_NATIVE_EXPORT int32_t framewell_virtual_capture_display_stop(VirtualCaptureDisplayStatus* status) {
  return layer().stop(status);
}

extern "C" FW_NATIVE_EXPORT int32_t framewell_virtual_capture_display_status(VirtualCaptureDisplayStatus* status) {
  return layer().status(status);
}

extern "C" FW_NATIVE_EXPORT const char* framewell_virtual_capture_display_last_error(void) {
  return layer().last_error();
}
