// Application icons and software-cursor windows.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The icon of the application of process `pid` as a 128×128 8-bit RGBA PNG: the largest _NET_WM_ICON
// of a window of that pid, else the icon of its desktop entry. 0 with *out_bytes (malloc'ed, the
// caller frees it with free) and *out_length set; -1 on any failure with them NULL and 0. Any thread.
FW_NATIVE_EXPORT int32_t get_app_icon_png_for_pid(int32_t pid, uint8_t** out_bytes, uint32_t* out_length);

// One on-screen "Software Cursor" window of a computer-use tool.
typedef struct FwSoftwareCursorWindow {
  uint32_t window_number;
  uint32_t reserved;  // always 0
  double x, y, width, height;
} FwSoftwareCursorWindow;

// Writes at most `capacity` records, front to back, of windows titled exactly "Software Cursor"
// whose owner name contains "Computer Use"; answers how many were written. Any thread.
FW_NATIVE_EXPORT uint64_t framewell_copy_software_cursor_windows(FwSoftwareCursorWindow* records, uint64_t capacity);

#ifdef __cplusplus
}
#endif
