// The virtual capture display: one private 2x monitor per process, placed left of every other
// monitor of the application's X display (RandR 1.5), kept until it is stopped or the process exits.
// Every function may be called on any thread; the calls are serialised by one process-wide lock, and
// the waits of start and stop (20 ms steps) iterate the GLib main context when they run on the main
// thread. Codes: 0 success, negative failures whose text framewell_virtual_capture_display_last_error
// answers.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Filled by every call that takes it (except for a null pointer). Booleans are 0/1; frames are in
// global points (the primary monitor's top-left is (0, 0)); sizes in points or root pixels.
typedef struct VirtualCaptureDisplayStatus {
  int32_t supported;          // RandR 1.5 monitors are available on the X display
  int32_t retainedByProcess;  // this process holds the monitor
  int32_t active;             // online, displayActive and no termination observed
  int32_t terminationObserved;
  uint32_t displayId;         // the monitor's name atom; 0 for none
  double frameX, frameY, frameWidth, frameHeight;
  uint32_t logicalWidth, logicalHeight;    // points
  uint32_t physicalWidth, physicalHeight;  // root pixels
  double scale;
  double refreshHz;
  int32_t online;         // the monitor is listed
  int32_t displayActive;  // listed with a non-empty rectangle
  int32_t main;           // the primary monitor
  int32_t builtIn;
  int32_t mirrored;       // another monitor has the same rectangle
  int32_t hiDPI;
  int32_t stableIdentity;
  int32_t nonReference;
  int32_t exactMode;
  uint32_t vendorId;
  uint32_t productId;
  uint32_t serialNumber;
} VirtualCaptureDisplayStatus;

// Requests logicalWidth x logicalHeight points (0 means 1400, 900), then starts as below. The size
// stays requested whatever the outcome.
FW_NATIVE_EXPORT int32_t framewell_virtual_capture_display_start_sized(uint32_t logicalWidth, uint32_t logicalHeight,
                                                                       VirtualCaptureDisplayStatus* status);
// Makes sure the monitor of the requested size exists, sits left of the others and passes its
// attestation three checks in a row (up to 200 checks 20 ms apart).
FW_NATIVE_EXPORT int32_t framewell_virtual_capture_display_start(VirtualCaptureDisplayStatus* status);
// Deletes the held monitor and waits (up to 200 x 20 ms) until the server no longer lists it.
FW_NATIVE_EXPORT int32_t framewell_virtual_capture_display_stop(VirtualCaptureDisplayStatus* status);
FW_NATIVE_EXPORT int32_t framewell_virtual_capture_display_status(VirtualCaptureDisplayStatus* status);
// The process-wide text of the last failure (NUL-terminated UTF-8, at most 767 bytes); copy it
// before the next call.
FW_NATIVE_EXPORT const char* framewell_virtual_capture_display_last_error(void);

#ifdef __cplusplus
}
#endif
