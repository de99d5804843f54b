// Camera capture managers: no back end yet, so no manager can be made.
#include "camera_capture.h"

extern "C" {

CameraCapture* camera_capture_create(void) { return nullptr; }
// Tests the two pointers without reading the text: a null in either gives -1, while an empty
// device_uid passes.
int32_t camera_capture_select_device(CameraCapture* camera, const char* device_uid) {
  return camera && device_uid ? 0 : -1;
}
uint32_t camera_capture_get_window_id(CameraCapture*) { return 0; }
void camera_capture_start_session(CameraCapture*) {}
int32_t camera_capture_start_recording(CameraCapture* camera, const char* output_path) {
  return camera && output_path ? 0 : -1;
}
void camera_capture_hide_preview(CameraCapture*) {}
void camera_capture_stop_recording(CameraCapture*) {}
void camera_capture_stop_session(CameraCapture*) {}
// Each out pointer may be null when its count is not wanted. With a null camera nothing is
// written, so the caller's variables keep their earlier values and should be initialised
// beforehand.
void camera_capture_get_stats(CameraCapture* camera, uint64_t* captured, uint64_t* encoded, uint64_t* dropped) {
  if (!camera) return;
  if (captured) *captured = 0;
  if (encoded) *encoded = 0;
  if (dropped) *dropped = 0;
}
int64_t camera_capture_first_pts_ns(CameraCapture*) { return 0; }
void camera_capture_destroy(CameraCapture*) {}

}  // extern "C"
