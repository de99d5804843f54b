// Freeze frames and outer-capture preparation of this process's own GTK windows, named by their
// X11 id (`FwWindowRef`). A freeze frame is a still picture laid over a window's content (the
// GtkOverlay that is the window's child), scaled on both axes to follow the window's size.
//
// Any thread: the GTK work runs on the main thread (at once when the caller is already there) and
// the caller blocks until it has run, so the main thread must not be waiting on the caller. Pixels
// are BGRA, rows packed top to bottom. Results: 1 done, 0 not, unless said otherwise.
#pragma once

#include <stdint.h>

#include "framewell_export.h"
#include "sck.h"

#ifdef __cplusplus
extern "C" {
#endif

// Shows width × height pixels (JPEG quality 94 round trip) over the window's content, replacing its
// freeze frame. 0 without a window, pixels, positive sizes or width × height × 4 ≤ length.
FW_NATIVE_EXPORT int32_t install_window_freeze_frame_bgra(FwWindowRef window, const uint8_t* pixels, int32_t width,
                                                          int32_t height, int32_t length);
// Shows the source's picture (the same picture, shared) on the target. 0 when the source has none;
// the target is then left as it was.
FW_NATIVE_EXPORT int32_t copy_window_freeze_frame(FwWindowRef source, FwWindowRef target);
// Takes the freeze frame away (1 also without one) and repaints.
FW_NATIVE_EXPORT int32_t remove_window_freeze_frame(FwWindowRef window);
// Hides the window, then takes its freeze frame away.
FW_NATIVE_EXPORT int32_t clear_window_freeze_frame(FwWindowRef window);
// The point of the button-1 press that activated the window (the current event when it is one in
// this window, else the pointer while button 1 is held), content points from the top-left. 1 with
// *x and *y written; 0 leaves them untouched.
FW_NATIVE_EXPORT int32_t capture_window_activation_click(FwWindowRef window, double* x, double* y);

// Prepares an own click-through window for capture from outside (every desktop, skipped by
// taskbars and pagers, opaque, centred on its monitor, below every other window, shown). 1 for any
// window, −1 for none.
FW_NATIVE_EXPORT int32_t framewell_prepare_window_for_outer_capture(FwWindowRef window);
// The level of a prepared window: one below the desktop level (−2147483628).
FW_NATIVE_EXPORT int64_t framewell_outer_capture_window_level(void);
// Makes the preparation the window streams' outer-capture preparer (sck_set_outer_capture_preparer):
// before a stream captures an own window it is prepared, and the stream waits 50 ms after a change.
FW_NATIVE_EXPORT void framewell_install_outer_capture_preparer(void);

#ifdef __cplusplus
}
#endif
