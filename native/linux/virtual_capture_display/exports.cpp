// The exported functions over the process's one layer on the RandR backend. The held monitor is
// deleted when the process exits (the exit path, which a first SIGTERM takes as well): monitors
// outlive their client on a server started with -noreset.
#include <cstdlib>

#include "framewell_virtual_capture_display.h"
#include "virtual_capture_display/capture_display_layer.h"
#include "virtual_capture_display/randr_server.h"
#include "virtual_capture_display/step_wait.h"

namespace fw::native::virtual_display {
namespace {

CaptureDisplayLayer& layer() {
  // Never destroyed: the exit handler and late callers may still reach it.
  static CaptureDisplayLayer* instance = [] {
    auto* made = new CaptureDisplayLayer(*make_randr_display_server().release(), wait_one_step);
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
