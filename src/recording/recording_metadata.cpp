/*
 * Builds the JSON metadata document of a finished take and writes it as metadata.json.
 * build_recording_metadata gathers it from the take record and the settled frame times, with
 * helpers for the nested parts: cameras, extra captures, source areas, the cursor box and the
 * input-isolation statement. It also looks in the recording folder for the audio files, so these
 * have to be in place before it runs. Writing is a separate step, and its failure comes back as an
 * error text.
 */
#include "recording/recording_metadata.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "recording/bundle_documents.h"

namespace fw::recording {

using json::Value;

// Drops the fraction: 1919.9 gives 1919. The bounds come before the cast because converting a
// double outside the target's range is undefined; infinity ends at the maximum.
std::uint32_t points_to_u32(double value) {
  if (!(value > 0)) return 0;  // negatives and NaN
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

// Disabled keys imply isolation, even with `isolate` false: (true, false) gives key mode
// "disabled", pointer mode "authored-only" and both polling flags false. With (false, true) both
// modes are "authored-only"; with (false, false) both are "physical-global" and the polling flags
// are true.
Value input_isolation_attestation(bool keys_disabled, bool isolate) {
  const bool authored = keys_disabled || isolate;
  const char* pointer_mode = authored ? "authored-only" : "physical-global";
  Value o = Value::object();
  o["authored_input_isolation"] = authored;
  o["key_collection_mode"] = keys_disabled ? "disabled" : pointer_mode;
  o["physical_key_polling"] = !authored;
  o["physical_pointer_polling"] = !authored;
  o["pointer_collection_mode"] = pointer_mode;
  return o;
}

// "/a/cam.mp4" gives "cam.mp4"; a path without a last part, such as "/a/", falls back to the
// index, as in "camera-2.mp4".
std::string camera_file_name(const CameraRecordingSummary& camera) {
  const std::filesystem::path p(camera.output_path);
  if (p.has_filename()) {
    std::string name = p.filename().string();
    if (!name.empty()) return name;  // paths arrive as UTF-8 texts
  }
  return fmt::format("camera-{}.mp4", camera.file_index);
}

// Places a camera file on the video's timeline. timeline_start is how far into the video the
// camera begins, trim_start how much of the camera file lies before the video's first frame; at
// most one of them is above zero. The first-frame PTS values decide when both are known, otherwise
// the ms times do.
std::optional<Value> camera_recording_info(const CameraRecordingSummary& c, std::int64_t first_video_ms,
                                           std::int64_t last_video_ms, std::optional<std::int64_t> video_pts) {
  const std::int64_t span = std::max<std::int64_t>(0, last_video_ms - first_video_ms);
  std::int64_t timeline_start = 0, trim_start = 0;
  std::optional<std::int64_t> lag;
  if (c.camera_first_pts_ns && video_pts) {
    const std::int64_t diff = *c.camera_first_pts_ns - *video_pts;
    lag = diff / 1'000'000;  // truncates toward zero
    // -999'999 is the last difference that truncates to 0 ms: it gives timeline_start 0, while
    // -1'000'000 gives lag -1 and trim_start 1. A difference of 2'500'000 gives timeline_start 2.
    if (diff >= -999'999) {
      timeline_start = *lag;
    } else {
      trim_start = -*lag;
    }
  } else {
    // The later start is the common one. Camera 1000 and video 1200 give timeline_start 0 and
    // trim_start 200; camera 1500 gives 300 and 0.
    const std::int64_t m = std::max(c.recording_start_ms, first_video_ms);
    timeline_start = m - first_video_ms;
    trim_start = m - c.recording_start_ms;
  }
  const std::int64_t remaining_video = std::max<std::int64_t>(0, span - timeline_start);
  const std::int64_t camera_span = std::max<std::int64_t>(0, c.recording_end_ms - c.recording_start_ms);
  const std::int64_t remaining_camera = std::max<std::int64_t>(0, camera_span - trim_start);
  // The shorter remainder wins: a video span of 10'000 with timeline_start 300 leaves 9'700, a
  // camera span of 8'000 without trim leaves 8'000, so 8'000 ms are active.
  const std::int64_t active = std::min(remaining_video, remaining_camera);
  // No common time means no entry, though the caller still lists the file name in camera_files.
  if (active == 0) return std::nullopt;
  Value o = Value::object();
  o["active_duration_ms"] = static_cast<std::uint64_t>(active);
  o["camera_first_pts_ns"] = c.camera_first_pts_ns ? Value(*c.camera_first_pts_ns) : Value(nullptr);
  o["device_id"] = c.device_id;
  o["file_index"] = c.file_index;
  o["frames_captured"] = c.frames_captured;
  o["frames_dropped"] = c.frames_dropped;
  o["frames_encoded"] = c.frames_encoded;
  o["pts_lag_ms"] = lag ? Value(*lag) : Value(nullptr);
  o["recording_end_ms"] = c.recording_end_ms;
  o["recording_start_ms"] = c.recording_start_ms;
  o["timeline_end_ms"] = timeline_start + active;
  o["timeline_start_ms"] = timeline_start;
  o["trim_start_ms"] = trim_start;
  o["video_file"] = camera_file_name(c);
  o["video_first_pts_ns"] = video_pts ? Value(*video_pts) : Value(nullptr);
  return o;
}

Value capture_area_to_json(const CaptureArea& a) {
  Value o = Value::object();
  o["height"] = a.height;
  o["width"] = a.width;
  o["x"] = a.x;
  o["y"] = a.y;
  return o;
}

Value extra_recording_infos(const std::vector<ExtraCaptureRecord>& extras) {
  Value list = Value::array();
  for (const ExtraCaptureRecord& e : extras) {
    if (e.failed) continue;
    std::optional<std::uint64_t> first;
    if (e.first_frame_ms) {
      // The time is copied under its own mutex; an unset one becomes null.
      std::lock_guard lock(e.first_frame_ms->mutex);
      first = e.first_frame_ms->ms;
    }
    Value o = Value::object();
    o["first_frame_ms"] = first ? Value(*first) : Value(nullptr);
    o["height"] = points_to_u32(e.area.height);
    o["recording_area"] = capture_area_to_json(e.area);
    o["video_file"] = std::filesystem::path(e.output_path).filename().string();
    o["width"] = points_to_u32(e.area.width);
    list.push_back(std::move(o));
  }
  return list;
}

Value source_areas_to_json(const std::vector<SourceAreaMetadata>& areas) {
  Value list = Value::array();
  for (const SourceAreaMetadata& s : areas) {
    Value o = Value::object();
    // These three keys are left out when unset, not written as null.
    if (s.abs_x) o["absX"] = *s.abs_x;
    if (s.abs_y) o["absY"] = *s.abs_y;
    if (s.full_display) o["fullDisplay"] = *s.full_display;
    o["height"] = s.height;
    o["name"] = s.name;
    o["recordingIndex"] = s.recording_index;
    o["width"] = s.width;
    o["x"] = s.x;
    o["y"] = s.y;
    list.push_back(std::move(o));
  }
  return list;
}

Value visual_plate_slot_json(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  Value o = Value::object();
  o["file"] = "recording.mp4";
  o["fps"] = fps;
  o["initial_content"] = "dark-placeholder";
  o["logical_height"] = height;
  o["logical_width"] = width;
  o["placeholder_codec"] = "h264";
  // The placeholder's rate and size are constants, independent of the take's size and fps above.
  o["placeholder_fps"] = 60;
  o["placeholder_height"] = 360;
  o["placeholder_width"] = 640;
  o["replaceable"] = true;
  return o;
}

Value string_list_to_json(const std::vector<std::string>& items) {
  Value list = Value::array();
  for (const std::string& s : items) list.push_back(s);
  return list;
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing; an error counts
  // as absent.
  const auto status = std::filesystem::symlink_status(path, ec);
  return !ec && std::filesystem::exists(status);
}

namespace {

// The bounding box of the recording area and the extra areas; NaN operands are skipped.
Value cursor_union_box(const ActiveRecording& take) {
  std::vector<CaptureArea> areas;
  if (take.recording_area) areas.push_back(*take.recording_area);
  for (const auto& e : take.extra_captures) areas.push_back(e.area);
  // A box needs an extra capture and at least two areas; a lone extra without a recording area
  // gives null.
  if (take.extra_captures.empty() || areas.size() < 2) return nullptr;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
  const auto lower = [](double& m, double v) { if (v < m) m = v; };   // false for NaN
  const auto raise = [](double& m, double v) { if (v > m) m = v; };
  for (const CaptureArea& a : areas) {
    lower(min_x, a.x);
    lower(min_y, a.y);
    raise(max_x, a.x + a.width);
    raise(max_y, a.y + a.height);
  }
  // Areas (0, 0, 100, 100) and (150, 20, 50, 200) give (0, 0, 200, 220).
  return capture_area_to_json({min_x, min_y, max_x - min_x, max_y - min_y});
}

}  // namespace

Value build_recording_metadata(const ActiveRecording& take, const SettledTake& settled,
                               const std::filesystem::path& recording_dir, std::int64_t now_unix_ms) {
  Value doc = Value::object();
  const std::uint32_t width = take.recording_area ? points_to_u32(take.recording_area->width) : 0;
  const std::uint32_t height = take.recording_area ? points_to_u32(take.recording_area->height) : 0;
  doc["width"] = width;
  doc["height"] = height;
  doc["cursor_union_box"] = cursor_union_box(take);
  doc["extra_recordings"] = extra_recording_infos(take.extra_captures);

  // A copy, as settled is const; the stable sort keeps equal indices in their given order, and the
  // first file becomes camera_file below.
  std::vector<CameraRecordingSummary> cameras = settled.cameras;
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](const auto& a, const auto& b) { return a.file_index < b.file_index; });
  std::vector<std::string> camera_files;
  Value camera_recordings = Value::array();
  for (const auto& c : cameras) {
    camera_files.push_back(camera_file_name(c));
    if (auto info = camera_recording_info(c, static_cast<std::int64_t>(settled.first_video_frame_ms),
                                          static_cast<std::int64_t>(settled.last_video_frame_ms),
                                          settled.video_first_pts_ns)) {
      camera_recordings.push_back(std::move(*info));
    }
  }
  doc["camera_file"] = camera_files.empty() ? std::string() : camera_files.front();
  doc["has_camera_files"] = !camera_files.empty();
  doc["camera_files"] = string_list_to_json(camera_files);
  doc["camera_recordings"] = std::move(camera_recordings);

  doc["has_audio_file"] = path_exists(recording_dir / "audio.wav");
  doc["has_mic_audio_file"] = path_exists(recording_dir / "audio-mic.wav");

  // These names are written whether or not the files exist; for the two audio files the has_ flags
  // above tell.
  doc["audio_file"] = "audio.wav";
  doc["mic_audio_file"] = "audio-mic.wav";
  doc["cursor_file"] = "cursors.json";
  doc["video_file"] = "recording.mp4";
  doc["version"] = "0.2.0";
  doc["duration_ms"] = settled.duration_ms;
  doc["fps"] = take.fps;
  doc["recording_area"] = take.recording_area ? capture_area_to_json(*take.recording_area) : Value(nullptr);
  doc["source_areas"] = source_areas_to_json(take.source_areas);
  doc["started_at_unix_ms"] = static_cast<std::uint64_t>(std::max<std::int64_t>(0, take.started_at_unix_ms));
  doc["target_id"] = take.target_id ? Value(*take.target_id) : Value(nullptr);
  doc["timestamp"] = format_bundle_time(now_unix_ms);

  // Raised to the first frame's time so that the unsigned subtraction below cannot wrap: first 500
  // and last 0 give 500 and a duration of 0.
  const std::uint64_t last_video = std::max(settled.last_video_frame_ms, settled.first_video_frame_ms);
  Value timing = Value::object();
  timing["audio_trimmed_to_video"] = !take.telemetry_only;
  timing["first_audio_chunk_ms"] = settled.first_audio_chunk_ms;
  timing["first_video_frame_ms"] = settled.first_video_frame_ms;
  timing["last_audio_chunk_ms"] = settled.last_audio_chunk_ms;
  timing["last_video_frame_ms"] = last_video;
  timing["video_duration_ms"] = last_video - settled.first_video_frame_ms;
  doc["timing"] = std::move(timing);

  const Value attestation = input_isolation_attestation(take.telemetry_only,
                                                        take.telemetry_only || take.isolate_physical_input);
  const auto copy = [&](const char* key) { doc[key] = attestation.contains(key) ? attestation[key] : Value(nullptr); };
  copy("authored_input_isolation");
  copy("physical_pointer_polling");
  copy("pointer_collection_mode");
  // Has to follow copy(), which would otherwise overwrite it.
  if (take.computer_use_cursor) doc["pointer_collection_mode"] = "computer-use-software-cursor";
  doc["human_handoff_pointer_samples"] = static_cast<std::uint64_t>(take.handoff_positions.size());
  // Recorded spans decide this, even when no sample was taken in them.
  doc["physical_pointer_polling_during_handoff"] = !take.handoff_spans.empty();
  doc["human_handoff_key_content_collected"] = false;
  copy("physical_key_polling");
  copy("key_collection_mode");

  if (take.telemetry_only) {
    doc["capture_mode"] = "telemetry";
    // A take without a recording area gets a logical size of 0 by 0.
    doc["visual_plate_slot"] = visual_plate_slot_json(width, height, take.fps);
  }
  return doc;
}

std::expected<void, std::string> write_recording_metadata(const std::filesystem::path& recording_dir,
                                                          const Value& metadata) {
  auto written = write_file_bytes(recording_dir / "metadata.json", json_to_vec_pretty(metadata));
  if (!written) return std::unexpected(fmt::format("Failed to write metadata: {}", written.error()));
  return {};
}

}  // namespace fw::recording
