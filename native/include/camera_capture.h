// The camera group of the native layer: the list of capture devices.
#pragma once

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The V4L2 video-capture nodes: one line "<device path>\t<card name>\n" per device; "" when there
// are none. Allocated with malloc; the caller frees it with free(). Any thread.
FW_NATIVE_EXPORT char* camera_list_devices(void);

#ifdef __cplusplus
}
#endif
