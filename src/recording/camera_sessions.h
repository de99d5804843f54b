// Cameras of a take: preparing a capture manager per camera before the stream starts (reusing an
// open floating preview's session), starting each camera's numbered "camera-<n>.mp4" once the take
// is stored, and what the stop keeps of a camera. Handles have one owner at a time: the preview map,
// the start's prepared list or the take. Progress on standard output, problems on standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera_capture.h"
#include "recording/active_recording.h"
#include "recording/recording_options.h"

namespace fw::recording {

class SessionSlot;

struct RecordingCamera {
  std::string device_id;
  std::string output_path;  // empty while only prepared
  std::uint64_t file_index = 0;
  CameraCapture* handle = nullptr;
  std::int64_t recording_start_ms = 0;
};

// Open floating previews: device id -> camera handle.
struct CameraPreviewSessions {
  std::mutex mutex;
  std::map<std::string, CameraCapture*> sessions;
};
CameraPreviewSessions& camera_preview_sessions();
CameraCapture* take_camera_preview_session(const std::string& device_id);
// Stores the handle and answers the one it replaced, if any.
CameraCapture* insert_camera_session(CameraPreviewSessions& previews, const std::string& device_id,
                                     CameraCapture* handle);
// Stores the handle in the preview map and destroys the one it replaced, after the map's lock is
// released (destroying waits for the main thread).
void store_camera_preview_session(const std::string& device_id, CameraCapture* handle);

// Closes every camera shell window ("camera-preview-<n>"); nothing until the camera commands set the
// closer at start-up. Any thread.
void close_camera_preview_windows();
void set_camera_preview_windows_closer(std::function<void()> closer);

// "nul byte found in provided data at position: {}" before the native layer is called.
std::expected<void, std::string> check_native_text(const std::string& text);
std::expected<void, std::string> select_camera_device(CameraCapture* handle, const std::string& device_id);
std::expected<void, std::string> start_camera_file_recording(CameraCapture* handle, const std::string& path);

// The cameras a take records, from its options.
std::vector<std::string> cameras_to_record(const RecordingOptions& options);

struct PreparedCameras {
  std::vector<RecordingCamera> cameras;
  std::vector<std::uint32_t> preview_window_ids;
};
PreparedCameras prepare_cameras(const std::vector<std::string>& device_ids);
void destroy_prepared_cameras(PreparedCameras& prepared);

// Starts each prepared camera's file and hands it to the take in `slot`.
void start_camera_files(SessionSlot& slot, PreparedCameras& prepared, const std::filesystem::path& recording_dir);

CameraRecordingSummary snapshot_camera_recording(const RecordingCamera& camera, std::int64_t duration_ms);

// The "camera-recording-degraded" entries of the summaries (more than 30 frames captured and more
// than a tenth dropped), as a JSON array text; none when no camera qualifies.
std::optional<std::string> degraded_camera_entries(const std::vector<CameraRecordingSummary>& summaries);
std::int64_t drop_percent(std::uint64_t dropped, std::uint64_t captured);

}  // namespace fw::recording
