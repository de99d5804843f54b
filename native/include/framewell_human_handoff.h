// The hand-off's native functions on X11: the physical gesture guard of the agent preview, the
// handed-off window's bounds with the pointer, and revealing a window of another application.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 while the user physically presses on this process's focused "Framewell agent" window: the left
// button with the pointer inside it, or Return, or Space held (XInput2 raw events of non-XTEST
// devices); else 0. The first call starts the raw-event listener.
FW_NATIVE_EXPORT int32_t framewell_human_physical_gesture(void);
// Writes the window's rectangle (x, y, width, height) and the pointer (x, y) in global points
// (framewell_capture.h), the buttons (left 1,
// right 2, middle 4) and 1.0 when `pid` owns the active window: 1; 0 when `window_id` is not a
// window of `pid` or the pointer cannot be read. Bounds are refreshed at most every 0.05 s per window.
FW_NATIVE_EXPORT int32_t framewell_human_window_input(uint32_t window_id, int32_t pid, double* values);
// Raises the first top-level of `pid` within 3 points of the frame and makes it active: 0; -25212
// when none matches, -25200 when it cannot be done.
FW_NATIVE_EXPORT int32_t framewell_human_reveal_window(int32_t pid, double x, double y, double width, double height);

#ifdef __cplusplus
}
#endif
