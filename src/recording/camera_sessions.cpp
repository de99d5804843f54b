/*
 * Passes camera handles from the preview map through the prepared list to the take, and reports
 * how each camera did. A start picks the device ids, prepares a handle for each, and once the take
 * is in its slot starts the numbered files; a handle that cannot go on is destroyed or put back
 * into the preview map. A problem with one camera is printed as a warning and the others carry on.
 * The preview map and the window closer have a mutex each, and slow calls such as destroying a
 * handle are made after the lock is released.
 */
#include "recording/camera_sessions.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "common/console_lines.h"
#include <fmt/ranges.h>

#include "common/json.h"
#include "recording/session_state.h"
#include "recording/take_media.h"

namespace fw::recording {

CameraPreviewSessions& camera_preview_sessions() {
  static CameraPreviewSessions previews;
  return previews;
}

// Finding and erasing happen under one lock, so two callers can never both get the same handle.
// The caller owns the result and must store or destroy it; null means that no preview is open for
// the device.
CameraCapture* take_camera_preview_session(const std::string& device_id) {
  auto& previews = camera_preview_sessions();
  std::lock_guard lock(previews.mutex);
  auto it = previews.sessions.find(device_id);
  if (it == previews.sessions.end()) return nullptr;
  CameraCapture* handle = it->second;
  previews.sessions.erase(it);
  return handle;
}

CameraCapture* insert_camera_session(CameraPreviewSessions& previews, const std::string& device_id,
                                     CameraCapture* handle) {
  std::lock_guard lock(previews.mutex);
  // Indexing creates a null entry for a new device, so the answer is null when nothing was
  // replaced. The handle passed in must not already be stored under this id, or it would be
  // returned as the replaced one while still in the map.
  CameraCapture*& entry = previews.sessions[device_id];
  CameraCapture* replaced = entry;
  entry = handle;
  return replaced;
}

void store_camera_preview_session(const std::string& device_id, CameraCapture* handle) {
  if (CameraCapture* replaced = insert_camera_session(camera_preview_sessions(), device_id, handle))
    camera_capture_destroy(replaced);
}

namespace {
struct WindowsCloser {
  std::mutex mutex;
  std::function<void()> close;  // guarded by mutex
};
WindowsCloser& windows_closer() {
  static WindowsCloser closer;
  return closer;
}
}  // namespace

void set_camera_preview_windows_closer(std::function<void()> closer) {
  std::lock_guard lock(windows_closer().mutex);
  windows_closer().close = std::move(closer);
}

// Copies the closer under the lock and calls it after the lock is gone, so a closer that runs
// long, or that sets a new closer, does not block on this mutex.
void close_camera_preview_windows() {
  std::function<void()> close;
  {
    std::lock_guard lock(windows_closer().mutex);
    close = windows_closer().close;
  }
  if (close) close();
}

// A C string ends at its first nul, so the native layer would silently see a shortened name. For
// the bytes "ab", nul, "c" the reported position is 2, counted from zero.
std::expected<void, std::string> check_native_text(const std::string& text) {
  if (const auto nul = text.find('\0'); nul != std::string::npos)
    return std::unexpected(fmt::format("nul byte found in provided data at position: {}", nul));
  return {};
}

// A nonzero native result means failure. The handle is left alone in that case and stays with the
// caller, who decides whether to keep or destroy it.
std::expected<void, std::string> select_camera_device(CameraCapture* handle, const std::string& device_id) {
  if (auto ok = check_native_text(device_id); !ok) return ok;
  if (camera_capture_select_device(handle, device_id.c_str()) != 0)
    return std::unexpected(std::string("Failed to select camera device"));
  return {};
}

std::expected<void, std::string> start_camera_file_recording(CameraCapture* handle, const std::string& path) {
  if (auto ok = check_native_text(path); !ok) return ok;
  if (camera_capture_start_recording(handle, path.c_str()) != 0)
    return std::unexpected(std::string("Failed to start camera recording"));
  return {};
}

// A non-empty list of ids wins, without looking at camera_enabled; that flag counts only for the
// single id. An empty answer means that the take has no cameras.
std::vector<std::string> cameras_to_record(const RecordingOptions& options) {
  if (!options.camera_device_ids.empty()) return options.camera_device_ids;
  if (options.camera_enabled && options.camera_device_id) return {*options.camera_device_id};
  return {};
}

// Returns the cameras that could be prepared, in the order requested, so the list may be shorter
// than device_ids. The caller must hand the result to start_camera_files or
// destroy_prepared_cameras, because it now owns the handles.
PreparedCameras prepare_cameras(const std::vector<std::string>& device_ids) {
  PreparedCameras prepared;
  for (std::size_t i = 0; i < device_ids.size(); ++i) {
    const std::string& id = device_ids[i];
    CameraCapture* handle = take_camera_preview_session(id);
    if (handle) {
      say(fmt::format("📷 Reusing preview session for device {}\n", id));
      // A reused session is kept even if selecting its device again fails, whereas a new session
      // with the same failure is destroyed below, as it never had a device.
      if (auto selected = select_camera_device(handle, id); !selected)
        warn(fmt::format("⚠️ Failed to re-apply config to camera {}: {}\n", id, selected.error()));
    } else {
      handle = camera_capture_create();
      if (!handle) {
        warn(fmt::format("⚠️ Failed to create camera session {}: {}\n", i, "Failed to create camera capture session"));
        continue;
      }
      if (auto selected = select_camera_device(handle, id); !selected) {
        warn(fmt::format("⚠️ Failed to select camera device {}: {}\n", id, selected.error()));
        camera_capture_destroy(handle);
        continue;
      }
      say(fmt::format("📷 Camera-{} session created for device: {}\n", i, id));
    }
    // A window id of 0 means that the session has no preview window.
    if (const std::uint32_t window = camera_capture_get_window_id(handle); window != 0)
      prepared.preview_window_ids.push_back(window);
    // The path, file number and start time are placeholders; start_camera_files builds a new
    // record with the real values.
    prepared.cameras.push_back(RecordingCamera{id, "", 0, handle, 0});
  }
  return prepared;
}

// Clearing the list afterwards makes a second call harmless, since no destroyed handle remains in
// it.
void destroy_prepared_cameras(PreparedCameras& prepared) {
  for (auto& camera : prepared.cameras) camera_capture_destroy(camera.handle);
  prepared.cameras.clear();
}

// Reads the counters from the live handle, so it has to run before the handle is destroyed. A
// first presentation time of 0 counts as unknown and stays unset. The end is never before the
// start: a camera started at 6000 in a take of 5000 ms ends at 6000.
CameraRecordingSummary snapshot_camera_recording(const RecordingCamera& camera, std::int64_t duration_ms) {
  CameraRecordingSummary s;
  camera_capture_get_stats(camera.handle, &s.frames_captured, &s.frames_encoded, &s.frames_dropped);
  s.device_id = camera.device_id;
  s.output_path = camera.output_path;
  s.file_index = camera.file_index;
  s.recording_start_ms = camera.recording_start_ms;
  if (const std::int64_t pts = camera_capture_first_pts_ns(camera.handle); pts != 0) s.camera_first_pts_ns = pts;
  s.recording_end_ms = std::max(duration_ms, camera.recording_start_ms);
  return s;
}

// Rounds to the nearest whole percent, halves away from zero: 1 of 8 gives 13. Nothing dropped of
// nothing captured is NaN and gives 0, while drops with no captures give infinity and so the
// largest integer. The range checks come before the cast because converting an out-of-range double
// is undefined.
std::int64_t drop_percent(std::uint64_t dropped, std::uint64_t captured) {
  const double pct = std::round(static_cast<double>(dropped) / static_cast<double>(captured) * 100.0);
  if (std::isnan(pct)) return 0;
  if (pct >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (pct <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(pct);
}

std::optional<std::string> degraded_camera_entries(const std::vector<CameraRecordingSummary>& summaries) {
  json::Value entries = json::Value::array();
  for (const auto& s : summaries) {
    const auto captured = static_cast<std::int64_t>(s.frames_captured);
    const auto dropped = static_cast<std::int64_t>(s.frames_dropped);
    // Multiplying keeps the test in integers. With 100 captured, 10 dropped is exactly a tenth and
    // is skipped, while 11 gives 110 and is reported.
    if (captured <= 30 || dropped * 10 <= captured) continue;
    json::Value entry = json::Value::object();
    entry["captured"] = s.frames_captured;
    entry["device_id"] = s.device_id;
    entry["drop_pct"] = drop_percent(s.frames_dropped, s.frames_captured);
    entry["dropped"] = s.frames_dropped;
    entry["file_index"] = s.file_index;
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return std::nullopt;
  return json::write(entries);
}

// Must run after the take is in the slot, since the file number and start time come from it. The
// slot is entered twice for each camera, once to number it and once to hand it over, and the
// native start runs between the two without holding the slot.
void start_camera_files(SessionSlot& slot, PreparedCameras& prepared, const std::filesystem::path& recording_dir) {
  for (auto& camera : prepared.cameras) {
    camera_capture_start_session(camera.handle);
    std::optional<std::pair<std::uint64_t, std::int64_t>> numbered = slot.with([](std::optional<ActiveRecording>& take) {
      std::optional<std::pair<std::uint64_t, std::int64_t>> n;
      if (!take) return n;
      // The number is used up even if the start fails below, so file numbers can have gaps: if
      // camera-1 fails, the next one is still camera-2.
      n.emplace(take->camera_file_counter++,
                static_cast<std::int64_t>(elapsed_ms(take->started_at, MonotonicInstant::now())));
      return n;
    });
    // No take is left to record into. The loop goes on so that the remaining handles are destroyed
    // as well.
    if (!numbered) {
      camera_capture_destroy(camera.handle);
      continue;
    }
    const auto [k, start_ms] = *numbered;
    const std::string path = (recording_dir / fmt::format("camera-{}.mp4", k)).string();
    if (auto started = start_camera_file_recording(camera.handle, path); !started) {
      warn(fmt::format("⚠️ Failed to start camera-{} recording for {}: {}\n", k, camera.device_id, started.error()));
      store_camera_preview_session(camera.device_id, camera.handle);
      continue;
    }
    say(fmt::format("✅ Camera-{} recording started for {}: {}\n", k, camera.device_id, path));
    RecordingCamera started_camera{camera.device_id, path, k, camera.handle, start_ms};
    // The take may have ended while the file was being started, so its presence is checked again
    // before it receives the handle.
    const bool kept = slot.with([&](std::optional<ActiveRecording>& take) {
      if (!take || !take->media) return false;
      take->media->cameras.push_back(started_camera);
      return true;
    });
    if (!kept) {
      // The take ended meanwhile: no metadata will list this file.
      camera_capture_destroy(camera.handle);
      // With an error code the removal does not throw, so a file that is already gone or cannot be
      // removed does not stop the loop.
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
  // By now each handle has been destroyed, put into the preview map or given to the take. Dropping
  // the old pointers keeps a later destroy_prepared_cameras from destroying them again.
  prepared.cameras.clear();
}

}  // namespace fw::recording
