// The camera group of the native layer: the list of capture devices.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The V4L2 video-capture nodes: one line "<device path>\t<card name>\n" per device; "" when there
// are none. Allocated with malloc; the caller frees it with free(). Any thread.
FW_NATIVE_EXPORT char* camera_list_devices(void);

#ifdef __cplusplus
}
#endif

// Camera capture managers (preview and H.264 recording of one camera). This build has no camera
// back end: create answers NULL, and every other function treats its NULL handle as documented.
typedef struct CameraCapture CameraCapture;

#ifdef __cplusplus
extern "C" {
#endif

FW_NATIVE_EXPORT CameraCapture* camera_capture_create(void);
// 0 on success, -1 on failure or for NULL.
FW_NATIVE_EXPORT int32_t camera_capture_select_device(CameraCapture* camera, const char* device_uid);
// The preview window's number, 0 without one or for NULL.
FW_NATIVE_EXPORT uint32_t camera_capture_get_window_id(CameraCapture* camera);
FW_NATIVE_EXPORT void camera_capture_start_session(CameraCapture* camera);
// 0 on success, -1 on failure or for NULL.
FW_NATIVE_EXPORT int32_t camera_capture_start_recording(CameraCapture* camera, const char* output_path);
FW_NATIVE_EXPORT void camera_capture_hide_preview(CameraCapture* camera);
FW_NATIVE_EXPORT void camera_capture_stop_recording(CameraCapture* camera);
FW_NATIVE_EXPORT void camera_capture_stop_session(CameraCapture* camera);
// Frames captured, encoded and dropped; NULL out-locations are skipped, a NULL handle writes nothing.
FW_NATIVE_EXPORT void camera_capture_get_stats(CameraCapture* camera, uint64_t* captured, uint64_t* encoded,
                                               uint64_t* dropped);
// The first sample's presentation time in ns, 0 before one or for NULL.
FW_NATIVE_EXPORT int64_t camera_capture_first_pts_ns(CameraCapture* camera);
FW_NATIVE_EXPORT void camera_capture_destroy(CameraCapture* camera);

#ifdef __cplusplus
}
#endif
