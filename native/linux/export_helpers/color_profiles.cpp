// The colour functions of the export helpers, over the core's image-file library (linked in).
#include "export_helpers.h"

#include "export/color_space.h"

extern "C" bool color_space_is_display_p3(const char* name) { return fw::exports::is_display_p3_name(name); }

extern "C" int32_t export_color_space_icc_profile(const char* name, uint8_t* out, int32_t capacity) {
  return fw::exports::copy_icc_profile(name, out, capacity);
}
