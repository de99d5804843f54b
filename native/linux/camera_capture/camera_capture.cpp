// The camera_capture_ exports: each handle owns one capture manager; main-thread work keeps the
// manager alive until it has run.
#include "camera_capture.h"

#include <cstdio>
#include <memory>

#include "camera_capture/camera_manager.h"
#include "camera_capture/capture_rules.h"
#include "camera_capture/main_queue.h"

// C callers hold only this shell. Deleting it drops one reference, and the manager goes with the
// last one.
struct CameraCapture {
  std::shared_ptr<fw::native::camera::CameraManager> manager;
};

namespace {

using fw::native::on_main_thread;
using fw::native::post_to_main;
using fw::native::run_on_main;
using Manager = std::shared_ptr<fw::native::camera::CameraManager>;

// Queues work without waiting for it. The shared pointer is copied now, because the handle may be
// deleted before the main thread gets to the work; a null handle queues nothing.
template <class F>
void post_with(CameraCapture* camera, F work) {
  if (!camera) return;
  post_to_main([manager = camera->manager, work = std::move(work)] { work(*manager); });
}

}  // namespace

extern "C" {

// Takes no handle: managers read the stored target at select_device and again at start_recording,
// so a change leaves a format already selected as it is.
void camera_capture_set_target_config(int32_t long_edge, int32_t fps) {
  const auto target = fw::native::camera::clamp_target_config(long_edge, fps);
  fw::native::camera::store_target_config(target);
  std::fprintf(stderr, "[CameraCapture] Target config set: %dp long-edge @ %d FPS\n", target.long_edge, target.fps);
}

CameraCapture* camera_capture_create(void) {
  auto* camera = new (std::nothrow) CameraCapture;
  if (!camera) return nullptr;
  camera->manager = std::make_shared<fw::native::camera::CameraManager>();
  return camera;
}

// A null uid is passed on as an empty one, which selects the first camera.
int32_t camera_capture_select_device(CameraCapture* camera, const char* device_uid) {
  if (!camera) return -1;
  return camera->manager->select_device(device_uid ? device_uid : "") ? 0 : -1;
}

void camera_capture_create_preview(CameraCapture* camera, int32_t size, int32_t x, int32_t y) {
  if (!camera) return;
  Manager manager = camera->manager;
  // Captured by value, so the work holds no reference to this call's stack if the wait gives up.
  if (!run_on_main([manager, size, x, y] { manager->create_preview(size, x, y); }))
    std::fprintf(stderr, "[CameraCapture] Timed out waiting for the main thread to create the preview\n");
}

void camera_capture_show_preview(CameraCapture* camera) {
  post_with(camera, [](auto& m) { m.show_preview(); });
}

void camera_capture_hide_preview(CameraCapture* camera) {
  post_with(camera, [](auto& m) { m.hide_preview(); });
}

void camera_capture_set_preview_position(CameraCapture* camera, int32_t x, int32_t y) {
  post_with(camera, [x, y](auto& m) { m.set_preview_position(x, y); });
}

void camera_capture_set_preview_size(CameraCapture* camera, int32_t size) {
  post_with(camera, [size](auto& m) { m.set_preview_size(size); });
}

uint32_t camera_capture_get_window_id(CameraCapture* camera) {
  if (!camera) return 0;
  Manager manager = camera->manager;
  // On the heap and shared with the closure: after a timeout this function returns, and a late
  // write must still find live memory. A result of 0 means no preview, no handle or no answer in
  // time.
  auto id = std::make_shared<uint32_t>(0);
  if (!run_on_main([manager, id] { *id = manager->preview_window_id(); })) return 0;
  return *id;
}

void camera_capture_start_session(CameraCapture* camera) {
  if (camera) camera->manager->start_session();
}

void camera_capture_stop_session(CameraCapture* camera) {
  if (camera) camera->manager->stop_session();
}

// Also returns 0 when a recording is already running; the new path is then ignored.
int32_t camera_capture_start_recording(CameraCapture* camera, const char* output_path) {
  if (!camera || !output_path) return -1;
  return camera->manager->start_recording(output_path) ? 0 : -1;
}

void camera_capture_stop_recording(CameraCapture* camera) {
  if (camera) camera->manager->stop_recording();
}

int64_t camera_capture_first_pts_ns(CameraCapture* camera) { return camera ? camera->manager->first_pts_ns() : 0; }

// Each output pointer may be null, and a null handle leaves the outputs untouched. The counters
// are loaded one after another, so during a recording the values need not belong to the same
// instant.
void camera_capture_get_stats(CameraCapture* camera, uint64_t* captured, uint64_t* encoded, uint64_t* dropped) {
  if (!camera) return;
  const auto& counters = camera->manager->counters();
  if (captured) *captured = counters.captured.load();
  if (encoded) *encoded = counters.encoded.load();
  if (dropped) *dropped = counters.dropped();
}

void camera_capture_destroy(CameraCapture* camera) {
  if (!camera) return;
  // The local reference keeps the manager alive through the teardown. Recording stops before the
  // session so the file is finished first.
  Manager manager = std::move(camera->manager);
  delete camera;
  manager->stop_recording();
  manager->stop_session();
  if (!run_on_main([manager] { manager->hide_preview(); }))
    std::fprintf(stderr, "[CameraCapture] Timed out waiting for the main thread to hide the preview\n");
  std::fprintf(stderr, "[CameraCapture] Destroyed\n");
}

}  // extern "C"
