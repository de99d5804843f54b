// The external-action group of the native layer: the Accessibility trust test, synthetic input into
// other applications' windows on X11, the cursor position, the frontmost application and window
// images. Any process and any thread may call these: the group opens DISPLAY on first use and keeps
// one connection, used under a mutex; every call waits for the server (XSync) with X errors trapped,
// so a window that vanished gives a status, never the end of the process. No call sleeps.
//
// Statuses: 0 done, -100 not trusted for Accessibility, -101 invalid argument, -102 button neither
// 0 nor 1, -103 no X connection (the event source), -104 the event could not be made or delivered
// (the pid has no window, the window vanished), -110 no keysym a keycode can carry for the key,
// -111 / -112 as listed at the function.
//
// Two routes: the framewell_external_action_post_* functions send each event to one process's window
// (XSendEvent, the user's pointer stays put); the framewell_external_action_session_* functions post
// through XTest as if the devices made them (the pointer moves first). Coordinates are root-window
// points. Buttons: 0 left (X button 1), 1 right (X button 3). Flags are the platform's bits: shift
// 0x20000 (Shift), control 0x40000 (Control), option 0x80000 (Mod1), command 0x100000 (Mod4). X has
// no click count: each press or release is posted as asked.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when FRAMEWELL_DENY_PERMISSIONS does not list "accessibility" and the AT-SPI bus (org.a11y.Bus)
// gives an address whose registry answers; else 0. The bus is asked at most once a second.
FW_NATIVE_EXPORT int32_t framewell_external_action_is_trusted(void);

// One press (down non-zero) or release of `button` at (x, y), to the deepest window under the point
// in the topmost mapped top-level window of `pid` that holds it (else its topmost one).
FW_NATIVE_EXPORT int32_t framewell_external_action_post_mouse(int32_t pid, int32_t button, int32_t down,
                                                               int32_t click_count, double x, double y);
// One motion with `button` held (MotionNotify with the button's mask) at (x, y).
FW_NATIVE_EXPORT int32_t framewell_external_action_post_mouse_dragged(int32_t pid, int32_t button, double x, double y);
// Each code point of the 1 to 8 UTF-16 units (a lone surrogate is -101) as one key press and release
// of its keysym. Keys go to the focused window when `pid` owns it, else to its topmost window.
FW_NATIVE_EXPORT int32_t framewell_external_action_post_unicode(int32_t pid, const uint16_t* units, uint32_t count);
// One key press or release of a virtual key code (at most 127) with the flags as its state.
FW_NATIVE_EXPORT int32_t framewell_external_action_post_key(int32_t pid, uint16_t key_code, uint64_t flags,
                                                             int32_t down);
// Pixel deltas as wheel notches at (x, y): vertical positive button 4, negative 5; horizontal
// positive 6, negative 7; one notch per 40 pixels, the remainder carried per process and axis.
// Nothing to post answers 0.
FW_NATIVE_EXPORT int32_t framewell_external_action_post_scroll(int32_t pid, int32_t horizontal_delta,
                                                                int32_t vertical_delta, double x, double y);

FW_NATIVE_EXPORT int32_t framewell_external_action_session_mouse(int32_t button, int32_t down, int32_t click_count,
                                                                  double x, double y);
FW_NATIVE_EXPORT int32_t framewell_external_action_session_mouse_dragged(int32_t button, double x, double y);
FW_NATIVE_EXPORT int32_t framewell_external_action_session_mouse_moved(double x, double y);
// The key (at most 127) inside presses and releases of its flags' modifier keys that are not
// already down; a modifier key itself is posted alone.
FW_NATIVE_EXPORT int32_t framewell_external_action_session_key(uint16_t key_code, uint64_t flags, int32_t down);
FW_NATIVE_EXPORT int32_t framewell_external_action_session_unicode(const uint16_t* units, uint32_t count);

// The pointer's root position (XQueryPointer); -101 for a missing pointer, -104 without a display.
FW_NATIVE_EXPORT int32_t framewell_external_action_cursor_position(double* x, double* y);
// The pid owning _NET_ACTIVE_WINDOW, else the focused window; 0 for none.
FW_NATIVE_EXPORT int32_t framewell_driven_take_frontmost_pid(void);
// Brings the topmost top-level window of `pid` to the front: a _NET_ACTIVE_WINDOW request (source 2)
// where the window manager supports it, else XRaiseWindow and XSetInputFocus. -101 for pid below 1,
// -111 when the pid owns no top-level window, -112 when the request fails.
FW_NATIVE_EXPORT int32_t framewell_driven_take_activate_app(int32_t pid);

// Writes a PNG of the window `window_id` of the live window list (its composite pixmap, so covered
// windows work; alpha 255; no cursor) to `path`, replacing what is there through a temporary sibling
// (0600) and a rename (a symlink at the path is replaced, not followed), and writes the pixel size to
// `width` and `height` when they are not NULL. Statuses: -101 path NULL; -110 the list did not come
// within 5 s; -111 no such window; -112 a side of 0; -113 the image did not come within 5 s; -114
// no image (an unmapped window has no contents on X); -115 the path is a directory, or a file that
// is not a PNG, or no temporary sibling can be made (the path is left untouched); -116 writing or
// the rename failed. Blocks its caller up to about 10 s.
FW_NATIVE_EXPORT int32_t framewell_agent_window_png(uint32_t window_id, const char* path, int32_t* width,
                                                    int32_t* height);

#ifdef __cplusplus
}
#endif
