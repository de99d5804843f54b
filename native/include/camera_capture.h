// The camera group of the native layer: the list of capture devices and camera capture managers
// (one camera per handle: a floating preview window and H.264 recording to an MP4 file).
//
// Devices are V4L2 video-capture nodes; test-rig builds add synthetic cameras when
// FRAMEWELL_SYNTHETIC_CAMERA=<n> (1 to 4) asks for them. Every log line goes to standard error and
// begins with "[CameraCapture]".
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The cameras: one line "<id>\t<name>\n" per device (the id of a V4L2 camera is its node path, of a
// synthetic one "synthetic-camera-<i>"); "" when there are none. Allocated with malloc; the caller
// frees it with free(). Any thread.
FW_NATIVE_EXPORT char* camera_list_devices(void);

#ifdef __cplusplus
}
#endif

typedef struct CameraCapture CameraCapture;

#ifdef __cplusplus
extern "C" {
#endif

// The process-wide target of later selections and recording starts: long edge (pixels, clamped to
// 320..3840) and frame rate (1..120; below 2 is 1). Any thread.
FW_NATIVE_EXPORT void camera_capture_set_target_config(int32_t long_edge, int32_t fps);

// A manager without device, window or recording; NULL when allocation fails. Any thread.
FW_NATIVE_EXPORT CameraCapture* camera_capture_create(void);
// Selects the camera with that id (NULL, empty or unknown: the first camera), with preset, format and
// frame rate from the target; a running session goes on with the new device. 0 on success, -1 on
// failure or for NULL. Calling thread.
FW_NATIVE_EXPORT int32_t camera_capture_select_device(CameraCapture* camera, const char* device_uid);

// The preview window, created hidden at (x, y) with side `size`, in points with AppKit's origin: y
// is the bottom edge's height above the main display's bottom. Nothing changes when it exists. Main
// thread: directly there, otherwise waited for.
FW_NATIVE_EXPORT void camera_capture_create_preview(CameraCapture* camera, int32_t size, int32_t x, int32_t y);
// Shows (raised, without focus) and hides the preview. Queued onto the main thread in call order.
FW_NATIVE_EXPORT void camera_capture_show_preview(CameraCapture* camera);
FW_NATIVE_EXPORT void camera_capture_hide_preview(CameraCapture* camera);
// Moves the bottom-left corner to (x, y) (AppKit points) keeping the size; a new side keeping the
// centre. Queued onto the main thread in call order. Both do nothing without a window.
FW_NATIVE_EXPORT void camera_capture_set_preview_position(CameraCapture* camera, int32_t x, int32_t y);
FW_NATIVE_EXPORT void camera_capture_set_preview_size(CameraCapture* camera, int32_t size);
// The preview window's X id, 0 without a window or for NULL. Main thread: directly or waited for.
FW_NATIVE_EXPORT uint32_t camera_capture_get_window_id(CameraCapture* camera);

// Starts the device's stream (nothing when it runs); stops it and waits for its thread.
FW_NATIVE_EXPORT void camera_capture_start_session(CameraCapture* camera);
FW_NATIVE_EXPORT void camera_capture_stop_session(CameraCapture* camera);

// Starts recording to an H.264 fragmented MP4 at `output_path` (an existing file is replaced). 0 on
// success (also when a recording already runs: it goes on unchanged), -1 when the file cannot be
// created or written, or for NULL handle or path. Calling thread.
FW_NATIVE_EXPORT int32_t camera_capture_start_recording(CameraCapture* camera, const char* output_path);
// Ends the recording: the queued frames are written and the file finished (the writer gives up after
// 5 s); returns when the file is closed. Nothing without a recording. Calling thread.
FW_NATIVE_EXPORT void camera_capture_stop_recording(CameraCapture* camera);
// Frames captured, encoded and dropped (system, backlog and writer drops together) of the current or
// last recording; NULL out-locations are skipped, a NULL handle writes nothing.
FW_NATIVE_EXPORT void camera_capture_get_stats(CameraCapture* camera, uint64_t* captured, uint64_t* encoded,
                                               uint64_t* dropped);
// The first recorded frame's capture time in CLOCK_MONOTONIC ns, 0 before one or for NULL.
FW_NATIVE_EXPORT int64_t camera_capture_first_pts_ns(CameraCapture* camera);
// Stops recording and session on the calling thread, hides the preview (waiting for the main thread;
// never call it while the main thread waits for the caller), and frees the handle. NULL is ignored.
FW_NATIVE_EXPORT void camera_capture_destroy(CameraCapture* camera);

#ifdef __cplusplus
}
#endif
