// Continuous capture of a rectangle of the X screen (a display or an area, in global points) for
// screen recordings: a capture thread with its own trapped X connection grabs the rectangle with
// MIT-SHM every 1/fps (plain GetImage without it), paints this process's excluded windows out of the
// grab from the windows beneath them (Composite), draws the XFixes cursor image in when asked, and
// hands each grab to a callback as a BGRX frame (`FwSampleBuffer`; the fourth byte is whatever the
// server leaves there, so a consumer that needs alpha sets it itself). The server writes
// grabs straight into shared-memory frames of a pool; a frame is reused only after every reference
// to it is gone.
//
// When the screen changes (RandR) or a grab fails, the stream re-reads the displays and grabs the
// same rectangle of the same display again (the primary when that display is gone), clipped to it;
// frames keep the size of the first grab, the new rectangle fitted into it when its size changed.
// Only when no display holds any of the rectangle does the stream end, through the error callback.
//
// Callbacks run on the stream's capture thread, never after display_stream_stop has returned; they
// must not block (a grab never waits for its consumer).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "framewell_export.h"
#include "sck.h"

typedef struct DisplayStream DisplayStream;

// Frame status of a grab: a change was reported inside the rectangle (XDamage), or the drawn pointer
// moved or changed, since the previous grab; the first grab is always complete.
enum {
  DISPLAY_STREAM_FRAME_COMPLETE = 0,
  DISPLAY_STREAM_FRAME_IDLE = 1,
};

// frame: one reference for the callee. display_time_ns: CLOCK_MONOTONIC ns at the grab.
typedef void (*DisplayStreamFrameCallback)(void* context, FwSampleBuffer* frame, int32_t status,
                                           uint64_t display_time_ns);
// The stream ended on its own (no display holds the rectangle any more, the connection failed); no
// frames follow.
typedef void (*DisplayStreamErrorCallback)(void* context, const char* message);

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DisplayStreamConfig {
  int32_t x, y, width, height;       // global points (framewell_capture.h); clipped to the screen
  int32_t fps;                       // 1-240
  int32_t show_cursor;               // nonzero: the pointer is drawn in
  const uint64_t* excluded_windows;  // client windows left out of every frame (copied); may be NULL
  uint64_t excluded_count;
  int32_t later_own_windows;         // nonzero: windows of this process shown during the capture too
} DisplayStreamConfig;

// Starts capturing. NULL when nothing of the rectangle is on the screen, fps is not 1-240 or X cannot
// be reached; the reason is copied into error (which may be NULL) as a NUL-terminated text of at most
// error_len bytes.
FW_NATIVE_EXPORT DisplayStream* display_stream_start(const DisplayStreamConfig* config,
                                                     DisplayStreamFrameCallback on_frame,
                                                     DisplayStreamErrorCallback on_error, void* context,
                                                     char* error, size_t error_len);
// The clipped rectangle captured at the start, in global points (the frames have its root-pixel size).
FW_NATIVE_EXPORT void display_stream_rect(const DisplayStream* stream, int32_t* x, int32_t* y, int32_t* width,
                                          int32_t* height);
// Whether the streams can paint excluded windows out of their frames on this X server (it has the
// Composite extension); 0 also when X cannot be reached.
FW_NATIVE_EXPORT int32_t display_stream_leaves_out_windows(void);
// Stops the capture thread and waits for it (at most one frame interval plus one grab), then frees
// the stream. NULL is ignored.
FW_NATIVE_EXPORT void display_stream_stop(DisplayStream* stream);

#ifdef __cplusplus
}
#endif
