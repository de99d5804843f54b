// Screen-capture access of the permissions group.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when screen capture is allowed, else 0; never prompts. Denied when FRAMEWELL_DENY_PERMISSIONS (a
// comma list of permission names) names "screen-recording"; otherwise allowed when the X display
// opens and a GetImage of the root window succeeds. Any thread.
FW_NATIVE_EXPORT int32_t screen_capture_preflight(void);

#ifdef __cplusplus
}
#endif
