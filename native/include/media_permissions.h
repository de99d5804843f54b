// The permissions group of the native layer. Linux has no privacy database, so each answer stands
// in for it from what the session offers: screen capture when the X display opens and a root
// GetImage works; the microphone when PulseAudio connects; the camera when a V4L2 capture node
// opens or synthetic cameras are on (test-rig builds); Input Monitoring when XInput2 is present; Accessibility when the AT-SPI bus answers.
// FRAMEWELL_DENY_PERMISSIONS, a comma list of "screen-recording", "camera", "microphone",
// "accessibility" and "input-monitoring", denies what it names. Nothing prompts and nothing waits for
// a user. All functions may be called on any thread.
#pragma once

#include <stdint.h>

#include "framewell_export.h"
#include "framewell_screen_capture_access.h"

#ifdef __cplusplus
extern "C" {
#endif

// `kind` "audio" is the microphone; anything else, and NULL, the camera. 0 not determined (no
// device or server), 2 denied (listed in FRAMEWELL_DENY_PERMISSIONS, or nodes that cannot be
// opened), 3 authorized.
FW_NATIVE_EXPORT int32_t media_permissions_auth_status(const char* kind);
// 1 when access is granted, else 0; answers at once (there is no prompt to wait for).
FW_NATIVE_EXPORT int32_t media_permissions_request_access(const char* kind);

// screen_capture_preflight (framewell_screen_capture_access.h, the displays group) again: there is
// nothing to request on Linux.
FW_NATIVE_EXPORT int32_t screen_capture_request(void);
// 1 when the X server offers what screen capture needs: MIT-SHM, Composite, DAMAGE, and RandR or
// Xinerama; else 0 (also without a display).
FW_NATIVE_EXPORT int32_t screen_capture_platform_supported(void);
// 1 when Input Monitoring is granted (XInput2 present and not denied), else 0.
FW_NATIVE_EXPORT int32_t media_permissions_listen_event_preflight(void);

#ifdef __cplusplus
}
#endif
