/*
 * Shows, moves and hides native camera previews, and switches cameras in and out of a running
 * take. A capture handle belongs either to the take's camera list or to the map of preview
 * sessions, and the operations on a single device look in the take first. Enabling a camera moves
 * its handle from the map into the take; disabling moves it back, so the camera keeps running.
 * Work that may be slow, such as stopping or destroying a capture, is mostly done after access to
 * the shared state has ended.
 */
#include "camera/camera_previews.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "camera_capture.h"
#include "common/console_lines.h"
#include "framewell_capture.h"
#include "recording/camera_sessions.h"
#include "recording/session_state.h"
#include "recording/take_media.h"

namespace fw::camera {
namespace {

using recording::ActiveRecording;
using recording::RecordingCamera;

constexpr const char* kCreateFailed = "Failed to create camera session: Failed to create camera capture session";
constexpr const char* kNoRecording = "No recording in progress";

// The live capture of `device_id` in a running screen take, or none.
RecordingCamera* live_camera(std::optional<ActiveRecording>& take, const std::string& device_id) {
  // A take without media counts as having no cameras. The pointer returned points into the take's
  // vector: use it only inside the slot callback, and not after adding or erasing a camera.
  if (!take || !take->media) return nullptr;
  auto& cameras = take->media->cameras;
  auto it = std::find_if(cameras.begin(), cameras.end(), [&](const RecordingCamera& c) { return c.device_id == device_id; });
  return it == cameras.end() ? nullptr : &*it;
}

// Size first (it keeps the centre), then the exact position.
void place(CameraCapture* handle, std::int32_t size, std::int32_t x, std::int32_t ay) {
  camera_capture_set_preview_size(handle, size);
  camera_capture_set_preview_position(handle, x, ay);
}

// The window is shown before its level is set. The host may leave the level function empty, and
// calling an empty std::function would throw; a window id of 0 means there is no window to raise.
void show_on_top(const CameraHost& host, CameraCapture* handle) {
  camera_capture_show_preview(handle);
  if (!host.set_native_window_level) return;
  if (const std::uint32_t window = camera_capture_get_window_id(handle)) host.set_native_window_level(window, kNativePreviewLevel);
}

// The elapsed time is unsigned; capping it at the largest signed value keeps the cast from turning
// it negative.
std::int64_t ms_since(const ActiveRecording& take) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(recording::elapsed_ms(take.started_at, recording::MonotonicInstant::now()), std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

// Turns a top-left y that grows downwards into the bottom-left y that AppKit counts upwards. For a
// display 1080 high, y 100 and size 200, the result is 1080 - 300 = 780.
std::int32_t appkit_y(std::int32_t y, std::int32_t size, double main_display_height) {
  constexpr double kMin = std::numeric_limits<std::int32_t>::min(), kMax = std::numeric_limits<std::int32_t>::max();
  // Casting NaN or an out-of-range double to an integer is undefined, so both are dealt with
  // before the cast.
  const double h = std::isnan(main_display_height) ? 0 : std::trunc(std::clamp(main_display_height, kMin, kMax));
  // Computed in 64 bits, because y + size can overflow 32 bits.
  const std::int64_t result = static_cast<std::int64_t>(h) - (static_cast<std::int64_t>(y) + size);
  // With height 1080, size 200 and the smallest y, the result would be 2147484528; it is held at
  // 2147483647.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(result, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Gives 0 when no display is listed; appkit_y then returns -(y + size), such as -300 for y 100 and
// size 200.
double main_display_height() {
  FwDisplayRecord record{};
  if (framewell_display_list(&record, 1) == 0) return 0;
  return record.height;
}

// Tries three places in turn: a camera of the running take, an existing preview session, and last
// a new session. A device already being captured is thus reused, not opened a second time.
std::expected<void, std::string> show_camera_preview_core(const CameraHost& host, const std::string& device_id,
                                                          std::int32_t size, std::int32_t x, std::int32_t y) {
  const std::int32_t ay = appkit_y(y, size, main_display_height());
  const bool recorded = recording::session_slot()->with([&](std::optional<ActiveRecording>& take) {
    RecordingCamera* camera = live_camera(take, device_id);
    if (!camera) return false;
    // A camera recorded without a preview gets its window now.
    if (camera_capture_get_window_id(camera->handle) == 0) camera_capture_create_preview(camera->handle, size, x, ay);
    place(camera->handle, size, x, ay);
    show_on_top(host, camera->handle);
    return true;
  });
  if (recorded) return {};

  auto& previews = recording::camera_preview_sessions();
  CameraCapture* replaced = nullptr;
  std::expected<void, std::string> answer;
  {
    // Held from the lookup to the insertion, so two calls for one device cannot both find nothing
    // and each create a session.
    std::lock_guard lock(previews.mutex);
    if (auto it = previews.sessions.find(device_id); it != previews.sessions.end()) {
      CameraCapture* handle = it->second;
      // A session can be without a window, for instance one that came back from a recording that
      // never had a preview.
      if (camera_capture_get_window_id(handle) == 0) camera_capture_create_preview(handle, size, x, ay);
      place(handle, size, x, ay);
      camera_capture_start_session(handle);
      show_on_top(host, handle);
      return {};
    }
    CameraCapture* handle = camera_capture_create();
    if (!handle) return std::unexpected(std::string(kCreateFailed));
    if (auto selected = recording::select_camera_device(handle, device_id); !selected) {
      answer = std::unexpected("Failed to select camera device: " + selected.error());
      replaced = handle;  // destroyed below, outside the lock
    } else {
      camera_capture_create_preview(handle, size, x, ay);
      camera_capture_start_session(handle);
      show_on_top(host, handle);
      say(fmt::format("Camera preview shown (device={}, size={}, x={}, y={})\n", device_id, size, x, y));
      // For a new key the map adds a null entry, so there is nothing to destroy afterwards.
      CameraCapture*& entry = previews.sessions[device_id];
      replaced = entry;
      entry = handle;
    }
  }
  if (replaced) camera_capture_destroy(replaced);
  return answer;
}

// Only moves what exists: it creates neither a session nor a window, and an unknown device is
// ignored.
void update_camera_preview_layout_core(const CameraHost&, const std::string& device_id, std::int32_t size,
                                       std::int32_t x, std::int32_t y) {
  const std::int32_t ay = appkit_y(y, size, main_display_height());
  const bool recorded = recording::session_slot()->with([&](std::optional<ActiveRecording>& take) {
    RecordingCamera* camera = live_camera(take, device_id);
    if (camera) place(camera->handle, size, x, ay);
    return camera != nullptr;
  });
  if (recorded) return;
  auto& previews = recording::camera_preview_sessions();
  std::lock_guard lock(previews.mutex);
  if (auto it = previews.sessions.find(device_id); it != previews.sessions.end()) place(it->second, size, x, ay);
}

void hide_camera_preview(const std::string& device_id) {
  const bool recorded = recording::session_slot()->with([&](std::optional<ActiveRecording>& take) {
    RecordingCamera* camera = live_camera(take, device_id);
    if (camera) camera_capture_hide_preview(camera->handle);  // the camera goes on recording
    return camera != nullptr;
  });
  if (recorded) return;
  // From here the handle is out of the map and belongs to this function, which must destroy it.
  CameraCapture* handle = recording::take_camera_preview_session(device_id);
  if (!handle) return;
  camera_capture_hide_preview(handle);
  camera_capture_stop_session(handle);
  say(fmt::format("Camera preview hidden for {}\n", device_id));
  camera_capture_destroy(handle);
}

// Ends the preview sessions only; cameras of a running take are not touched.
void clear_camera_preview_sessions() {
  auto& previews = recording::camera_preview_sessions();
  std::map<std::string, CameraCapture*> taken;
  {
    std::lock_guard lock(previews.mutex);
    // The swap empties the map in one step under the lock, so the teardown below works on handles
    // no other caller can find.
    taken.swap(previews.sessions);
  }
  for (auto& [device_id, handle] : taken) {
    camera_capture_hide_preview(handle);
    camera_capture_stop_session(handle);
    camera_capture_destroy(handle);
  }
}

namespace {

// Works in three steps: reserve a number in the take, start the camera and its file outside the
// slot, then look again and add it to the take. The take can end in between, so each way out must
// settle who owns the handle.
std::expected<void, std::string> enable_camera(const std::string& device_id) {
  // Copies of what is needed from the take, since the take may only be used inside the callback.
  struct Numbered {
    std::uint64_t number;
    std::string output_path;
    std::int64_t start_ms;
    std::uint64_t generation;
  };
  std::optional<Numbered> numbered;
  bool already = false;
  recording::session_slot()->with([&](std::optional<ActiveRecording>& take) {
    if (!take || !take->media) return;
    if (live_camera(take, device_id)) {
      already = true;
      return;
    }
    // With the counter at 2 this camera writes "camera-2.mp4" and the next one gets 3. A number is
    // not given back if a later step fails, so gaps can occur but no file name is used twice in a
    // take.
    numbered = Numbered{take->camera_file_counter++, take->output_path, ms_since(*take), take->lock_generation};
  });
  // Enabling a camera that already records is a success that changes nothing.
  if (already) return {};
  if (!numbered) return std::unexpected(std::string(kNoRecording));

  // A running preview is taken over with its window; only without one is a new capture made.
  CameraCapture* handle = recording::take_camera_preview_session(device_id);
  if (!handle) {
    handle = camera_capture_create();
    if (!handle) return std::unexpected(std::string(kCreateFailed));
    if (auto selected = recording::select_camera_device(handle, device_id); !selected) {
      camera_capture_destroy(handle);
      return std::unexpected("Failed to select camera device: " + selected.error());
    }
  }
  camera_capture_start_session(handle);
  const std::filesystem::path folder = std::filesystem::path(numbered->output_path).parent_path();
  if (folder.empty()) {
    camera_capture_destroy(handle);
    return std::unexpected(std::string("Recording output path has no parent directory"));
  }
  const std::string path = (folder / fmt::format("camera-{}.mp4", numbered->number)).string();
  if (auto started = recording::start_camera_file_recording(handle, path); !started) {
    // The camera goes back to the previews instead of being destroyed. If it was created here it
    // has no window yet; show_camera_preview_core makes one on request.
    recording::store_camera_preview_session(device_id, handle);
    return std::unexpected("Failed to start camera recording: " + started.error());
  }
  const bool kept = recording::session_slot()->with([&](std::optional<ActiveRecording>& take) {
    // The same take: one that started after this one ended has its own numbers.
    if (!take || !take->media || take->lock_generation != numbered->generation) return false;
    // From here the take owns the handle, and other calls find it through live_camera.
    take->media->cameras.push_back(RecordingCamera{device_id, path, numbered->number, handle, numbered->start_ms});
    return true;
  });
  if (kept) return {};
  // The take ended between the two looks: no metadata will list this file.
  camera_capture_destroy(handle);
  std::error_code ignored;
  // Removed after the capture is destroyed, so nothing writes to it any more; a failure to remove
  // does not change the answer.
  std::filesystem::remove(path, ignored);
  return std::unexpected(std::string(kNoRecording));
}

// Two flags keep two cases apart: no take is an error, while a take that does not hold this camera
// counts as already disabled.
std::expected<void, std::string> disable_camera(const std::string& device_id) {
  std::optional<RecordingCamera> removed;
  bool running = false;
  recording::session_slot()->with([&](std::optional<ActiveRecording>& take) {
    if (!take || !take->media) return;
    running = true;
    const std::int64_t end_ms = ms_since(*take);
    auto& cameras = take->media->cameras;
    auto it = std::find_if(cameras.begin(), cameras.end(), [&](const RecordingCamera& c) { return c.device_id == device_id; });
    if (it == cameras.end()) return;
    // Copied before the erase, which makes the iterator invalid; the handle is still needed
    // afterwards.
    removed = *it;
    cameras.erase(it);
    // Counters and first frame time as they are now, before the camera's file is finished.
    take->finished_cameras.push_back(recording::snapshot_camera_recording(*removed, end_ms));
  });
  if (!running) return std::unexpected(std::string(kNoRecording));
  if (!removed) return {};
  // Done outside the slot. The camera has already left the take's list, so other calls no longer
  // find it there.
  camera_capture_hide_preview(removed->handle);
  camera_capture_stop_recording(removed->handle);
  // Still running, preview hidden: it can be shown again or enabled again.
  recording::store_camera_preview_session(device_id, removed->handle);
  return {};
}

}  // namespace

// Enabling twice, or disabling twice, within a take succeeds both times.
std::expected<void, std::string> set_recording_camera_enabled(const CameraHost&, const std::string& device_id,
                                                              bool enabled) {
  return enabled ? enable_camera(device_id) : disable_camera(device_id);
}

}  // namespace fw::camera
