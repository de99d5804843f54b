// Export helpers of the native layer: the colour spaces of exported images and their ICC profiles,
// the picture of a hidden render window, the screen-lock test and the export activity that keeps the
// display awake.
//
// Colour-space names are NUL-terminated UTF-8 or NULL; a name that is not a Display P3 name (NULL,
// "" and unknown names included) means sRGB. The profiles are generated once per process and are
// byte-identical in every run. Every function may be called from any thread unless stated otherwise.
// Error buffers are the caller's: a failure text is written only when the pointer is not NULL and
// the capacity is above 0, cut to capacity − 1 bytes and always NUL-terminated.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "framewell_export.h"
#include "sck.h"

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

// Copies the current picture of the render window (an X window id) into `out` as width × height
// BGRA pixels, rows top to bottom, width × 4 bytes apart, colours premultiplied by alpha, in the
// named colour space (sRGB, or Display P3 converted from the sRGB that X11 and WebKitGTK give). Tries
// a capture of the window first (an own window redirected by `framewell_redirect_render_window`,
// repainted and read at exactly width × height; another client's window through its one-shot image),
// and when that fails logs "[SCK-image] ScreenCaptureKit capture failed, falling back to WKWebView
// snapshot" and takes a snapshot of its web view through the installed snapshot hook
// (`webview_set_snapshot_hook`). Answers 1 when the buffer was filled, 0 with a text in
// the error buffer otherwise. Blocks up to 5 s for the web-view snapshot; on the thread that installed
// the hook it keeps that thread's GLib main context turning while it waits.
FW_NATIVE_EXPORT int32_t webview_snapshot_bgra(FwWindowRef ns_window_ptr, int32_t width, int32_t height, uint8_t* out,
                                               int32_t out_len, const char* color_space, char* error,
                                               int32_t error_capacity);

// Redirects an own render window (an X window id) with Composite for the rest of its life, so that
// `webview_snapshot_bgra` can read its own pixels, also off screen. Call on the GTK main thread once
// the window is realised and before it is first mapped. Answers 1 when redirected, 0 without
// Composite or on an X error.
FW_NATIVE_EXPORT int32_t framewell_redirect_render_window(FwWindowRef window);

// The web-view snapshot of an own window, supplied by the shell (the native layer links no
// WebKit). `done` hands over the outcome once, on the main thread: a cairo_surface_t* of the view's
// visible region (borrowed for the call) or NULL; with `failed` non-zero, `message` is the error's
// text or NULL when it has none.
typedef void (*FwWebViewSnapshotDone)(void* request, void* cairo_surface, int32_t failed, const char* message);
// Called on the main thread: finds the first web view (depth-first, in child order) of the
// process's toplevel window with that X id and starts its snapshot, answering 1 and calling `done`
// later; answers 0, never calling `done`, when there is no such window or web view.
typedef int32_t (*FwWebViewSnapshotStarter)(FwWindowRef window, FwWebViewSnapshotDone done, void* request,
                                            void* context);
// Installs the starter; call on the GTK main thread, which becomes the snapshot's main thread. NULL
// uninstalls (then no window has a web view).
FW_NATIVE_EXPORT void webview_set_snapshot_hook(FwWebViewSnapshotStarter starter, void* context);

// 1 when the login session's screen is locked (logind's LockedHint of this process's session on the
// system bus, or the screen saver's GetActive on the session bus), else 0. Each bus call waits at
// most 200 ms.
FW_NATIVE_EXPORT int32_t framewell_render_session_locked(void);

// Keeps the display and the system awake while an export runs: a screen-saver inhibition on the
// session bus, a logind "idle" inhibitor and the X screen saver suspended, each where available.
// Answers a token (never NULL) that the caller gives back once to `framewell_end_export_activity`;
// NULL there does nothing.
FW_NATIVE_EXPORT void* framewell_begin_export_activity(void);
FW_NATIVE_EXPORT void framewell_end_export_activity(void* token);

#ifdef __cplusplus
}
#endif
