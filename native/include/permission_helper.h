// The permission helper panel of the native layer.
#pragma once

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Asks for the helper panel of `pane` (NULL: "screen-recording"). Copies the text and returns at
// once; the panel is built, filled and placed on the GTK main loop (the default main context).
// Any thread.
FW_NATIVE_EXPORT void framewell_show_permission_helper(const char* pane);

#ifdef __cplusplus
}
#endif
