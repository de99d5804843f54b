// "metadata.json" of a recording folder: the description of a finished take, assembled once by the
// stop after the media files are closed and the audio aligned. Members in ascending byte order.
// Runs on the stop's task; the only lock it takes is each extra capture's first-frame lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "recording/active_recording.h"

namespace fw::recording {

// What the stop has settled for the document (recording-clock ms unless noted).
struct SettledTake {
  std::uint64_t duration_ms = 0;
  std::uint64_t first_video_frame_ms = 0;
  std::uint64_t last_video_frame_ms = 0;
  std::uint64_t first_audio_chunk_ms = 0;
  std::uint64_t last_audio_chunk_ms = 0;
  std::optional<std::int64_t> video_first_pts_ns;
  std::vector<CameraRecordingSummary> cameras;
};

json::Value input_isolation_attestation(bool keys_disabled, bool isolate);
// Null when the camera file has no active time.
std::optional<json::Value> camera_recording_info(const CameraRecordingSummary& camera, std::int64_t first_video_ms,
                                                 std::int64_t last_video_ms,
                                                 std::optional<std::int64_t> video_first_pts_ns);
std::string camera_file_name(const CameraRecordingSummary& camera);
json::Value extra_recording_infos(const std::vector<ExtraCaptureRecord>& extras);
json::Value capture_area_to_json(const CaptureArea& area);
json::Value source_areas_to_json(const std::vector<SourceAreaMetadata>& areas);
json::Value visual_plate_slot_json(std::uint32_t width, std::uint32_t height, std::uint32_t fps);
json::Value string_list_to_json(const std::vector<std::string>& items);
bool path_exists(const std::filesystem::path& path);
// Points to an unsigned 32-bit size: truncated, negatives and NaN 0, capped at 4294967295.
std::uint32_t points_to_u32(double value);

// `now_unix_ms` stamps "timestamp"; `recording_dir` is where "audio.wav" and "audio-mic.wav" are looked for.
json::Value build_recording_metadata(const ActiveRecording& take, const SettledTake& settled,
                                     const std::filesystem::path& recording_dir, std::int64_t now_unix_ms);

// Writes "metadata.json" in `recording_dir`: "Failed to write metadata: {}".
std::expected<void, std::string> write_recording_metadata(const std::filesystem::path& recording_dir,
                                                          const json::Value& metadata);

}  // namespace fw::recording
