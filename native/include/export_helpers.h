// Export helpers of the native layer: the colour spaces of exported images and their ICC profiles.
//
// Colour-space names are NUL-terminated UTF-8 or NULL; a name that is not a Display P3 name (NULL,
// "" and unknown names included) means sRGB. The profiles are generated once per process and are
// byte-identical in every run. Every function may be called from any thread unless stated otherwise.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// True for "display-p3", "display_p3" and "p3" after trimming white space at both ends, in any ASCII
// letter case; false for anything else, for NULL and for text that is not UTF-8.
FW_NATIVE_EXPORT bool color_space_is_display_p3(const char* name);

// Copies the ICC profile of the named colour space into `out` and answers its length (> 0) when it
// fits in `capacity` bytes; answers minus the length, copying nothing, when `out` is NULL or too
// small (allocate that many bytes and ask again); answers 0 when no profile is available.
FW_NATIVE_EXPORT int32_t export_color_space_icc_profile(const char* name, uint8_t* out, int32_t capacity);

#ifdef __cplusplus
}
#endif
