// The external-action group of the native layer: the Accessibility trust test, synthetic input into
// other applications' windows on X11, the cursor position, the frontmost application and window
// images, and the Accessibility operations on other applications' controls through AT-SPI 2. Any
// process and any thread may call these: the group opens DISPLAY on first use and keeps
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
// Vertical wheel lines at the pointer: positive button 4, negative button 5, one click per line (at
// most 1000); 0 posts nothing.
FW_NATIVE_EXPORT int32_t framewell_external_action_session_scroll_lines(int32_t vertical_lines);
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

// Moves the first top-level window of `pid` whose root rectangle is within 2 points of the current
// frame to the new origin, resized when the new width and height are both above 0 (else the size
// stays). -100 not trusted, -110 no such window, -104 the request failed.
FW_NATIVE_EXPORT int32_t framewell_external_action_place_window(int32_t pid, double current_x, double current_y,
                                                                 double current_width, double current_height,
                                                                 double new_x, double new_y, double new_width,
                                                                 double new_height);

// One pass of the capture-dialog follower: while the window `window_id` of `pid` lies wholly inside
// the capture rectangle, the pid's dialogs (transient for the window, nested transients to depth 3,
// dialog-typed or modal) that fit the rectangle but lie outside it are moved into it, centred on the
// window. Failures are ignored.
FW_NATIVE_EXPORT void framewell_external_action_follow_capture_dialogs(int32_t pid, uint32_t window_id, double x,
                                                                        double y, double width, double height);

// Accessibility operations (AT-SPI 2). Each runs on the group's one AT-SPI thread and blocks its
// caller until done; calls from several threads wait there in turn. Elements are read with the
// platform's names: roles AXButton, AXCheckBox (toggle button, check box), AXRadioButton (radio
// button, page tab), AXPopUpButton (combo box), AXTextField / AXTextArea (entry, text, password
// text; multi-line), AXSlider, AXTabGroup, AXLink, AXStaticText (label), AXScrollBar, AXScrollArea,
// AXGroup (panel, filler, section), AXWindow (frame, window; dialog with subrole AXDialog, alert
// with AXSystemDialog), AXMenu, AXOutline (tree, tree table), else AXUnknown; the first action named
// "click", "press", "activate" or "toggle" (ASCII case ignored) is "AXPress". Coordinates are root-
// window points. Statuses beyond those above: -25200 failure (also a pid below 1, a coordinate not
// finite, no application element for the pid), -25201 a bad action name, -25202 an element of
// another process, -25204 a D-Bus time-out or error, -25206 no such action, -25212 no element under
// the point, and those listed at each function. Messaging time-outs: 0.5 s for lookups and presses,
// 0.15 s for the control list, 0.03 s for the alert check.

// Trust (-100), the element under the point (the topmost of the pid's windows holding it, then down
// to the deepest element there), then its AXPress action's result.
FW_NATIVE_EXPORT int32_t framewell_external_action_ax_press(int32_t pid, double x, double y);
// As ax_press, then gives the element the keyboard focus (-25205 when it cannot take it).
FW_NATIVE_EXPORT int32_t framewell_external_action_ax_focus(int32_t pid, double x, double y);
// Performs the action named exactly `name` (UTF-8, 1 to 960 bytes, else -25201 before any element
// is read) on the deepest element under the point advertising it (at most 1999 elements, 32
// levels, 2 s), or on the nearest of its first 15 ancestors that has it; -120 when none is found.
FW_NATIVE_EXPORT int32_t framewell_external_action_ax_perform(int32_t pid, const char* name, uint32_t name_length,
                                                             double x, double y);
// Presses the element under the point, or the nearest of its first five ancestors, once one of them
// has a title, description, value or role description equal to `label` exactly: -101 for a bad pid,
// coordinate or label length (1 to 960 bytes), -102 for a label that is not UTF-8, -110 when no
// press was taken.
FW_NATIVE_EXPORT int32_t framewell_external_action_ax_press_exact_option(int32_t pid, const char* label,
                                                                        uint32_t label_length, double x, double y);
// Writes x, y, width, height of the pid's focused element (searched within 32 levels, 2000
// elements and 2 s; -25204 when the time ran out first) to `rect`: -101 bad pid or rect NULL, -102
// no application element, -103 nothing focused, -104 no frame (`rect` untouched).
FW_NATIVE_EXPORT int32_t framewell_external_action_ax_focused_frame(int32_t pid, double* rect);
// A JSON array of the pid's actionable controls whose centres lie in the rectangle (at most 80,
// 12 levels, 0.6 s): {"role","label","accessibilityActions","enabled","x","y","width","height"}
// with no white space, strings cut to 200 UTF-16 units (never inside a pair). NULL untrusted or
// without an application element. Free with framewell_external_action_free_string.
FW_NATIVE_EXPORT char* framewell_external_action_copy_window_controls(int32_t pid, double x, double y,
                                                                     double width, double height);
// The texts of the pid's first open alert or confirmation dialog joined by blanks, or a summary of
// its structure when it has none; NULL when none is open, untrusted, or for a pid below 1. Free
// with framewell_external_action_free_string.
FW_NATIVE_EXPORT char* framewell_external_action_copy_blocking_alert(int32_t pid);
// Frees a string of the copy functions; NULL is ignored.
FW_NATIVE_EXPORT void framewell_external_action_free_string(char* text);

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
