/*
 * Turns a bundle folder into the JSON object an editor loads. `load_project_bundle` picks a loader
 * by what is on disk; for recording metadata it passes the file's text and its parse to
 * `recording_project`, which checks that the video exists, then the size and length, and only then
 * builds the answer. The helpers above build its nested parts from the same document, and two of
 * them also look in the recording folder for the files it names. No state is kept, so a changed
 * folder shows in the next call.
 */
#include "library/project_bundle.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "common/read_limits.h"
#include "common/sha256.h"
#include "library/bundle_values.h"
#include "library/recording_folder.h"
#include "library/screenshot_bundle_loader.h"

namespace fw::library {
namespace {

namespace fs = std::filesystem;

struct Origin {
  double x = 0, y = 0;
};

// Without a usable box the origin is (0, 0), which leaves the absolute positions equal to the
// recording area's own.
Origin union_origin(const json::Value& doc) {
  const json::Value* box = member(doc, "cursor_union_box");
  if (!box || !box->is_object()) return {};
  return {number_at(*box, "x").value_or(0), number_at(*box, "y").value_or(0)};
}

// `area`.`key` − `origin`, or null when `area` has no number there.
json::Value offset_from(const json::Value* area, std::string_view key, double origin) {
  // With x 0 in the area and an origin of -1440, the answer is 0 − (−1440) = 1440.0.
  std::optional<double> value = area ? number_at(*area, key) : std::nullopt;
  return value ? float_value(*value - origin) : json::Value(nullptr);
}

// `index` counts from 0 and the shown name from 1: index 3 is "Recording 4". Only `absX` and
// `absY` depend on `area`; without one they are null and the entry is still complete.
json::Value source_area(int index, double width, double height, const json::Value* area, Origin origin) {
  json::Value o = json::Value::object();
  o["name"] = fmt::format("Recording {}", index + 1);
  o["x"] = 0.0;
  o["y"] = 0.0;
  o["width"] = float_value(width);
  o["height"] = float_value(height);
  o["recordingIndex"] = index;
  o["absX"] = offset_from(area, "x", origin.x);
  o["absY"] = offset_from(area, "y", origin.y);
  return o;
}

json::Value synthesised_source_areas(const json::Value& doc, double width, double height) {
  const Origin origin = union_origin(doc);
  json::Value areas = json::Value::array();
  if (width > 0 && height > 0) areas.push_back(source_area(0, width, height, member(doc, "recording_area"), origin));
  if (const json::Value* extras = member(doc, "extra_recordings"); extras && extras->is_array()) {
    // Number 0 stays with the main recording even when its area was left out for lack of a
    // positive size.
    int index = 1;
    for (const json::Value& element : *extras) {
      const double w = number_at(element, "width").value_or(0);
      const double h = number_at(element, "height").value_or(0);
      if (w > 0 && h > 0) areas.push_back(source_area(index, w, h, member(element, "recording_area"), origin));
      ++index;  // every element counts, also those skipped here
    }
  }
  return areas;
}

// a − b, held within the signed 64-bit range.
std::int64_t saturating_difference(std::int64_t a, std::int64_t b) {
  // The subtraction can only overflow upwards when `b` is negative and downwards when it is
  // positive, so the sign of `b` picks the limit: the largest value − (−1) stays the largest
  // value.
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Entries need their video on disk, while synthesised areas need only a positive size. The two
// lists can therefore differ in length and must not be matched by position.
json::Value extra_recordings(const json::Value& doc, const fs::path& folder) {
  json::Value entries = json::Value::array();
  const json::Value* extras = member(doc, "extra_recordings");
  if (!extras || !extras->is_array()) return entries;
  std::optional<std::int64_t> first_video_frame;
  if (const json::Value* timing = member(doc, "timing")) first_video_frame = integer_at(*timing, "first_video_frame_ms");
  for (const json::Value& element : *extras) {
    auto name = text_at(element, "video_file");
    if (!name || !path_exists(folder / *name)) continue;
    const std::optional<std::int64_t> first_frame = integer_at(element, "first_frame_ms");
    json::Value entry = json::Value::object();
    entry["filePath"] = path_text(folder / *name);
    entry["width"] = float_value(number_at(element, "width").value_or(0));
    entry["height"] = float_value(number_at(element, "height").value_or(0));
    entry["firstFrameMs"] = first_frame ? json::Value(*first_frame) : json::Value(nullptr);
    // An offset needs both times: 1250 − 1000 gives 250, and with either one absent it is 0. Both
    // numbers come from the document, so their difference may not fit.
    entry["startOffsetMs"] =
        first_frame && first_video_frame ? saturating_difference(*first_frame, *first_video_frame) : std::int64_t{0};
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A flag in the document wins over the disk: `has_audio_file` true names the audio file even when
// it is absent, and false gives null even when it is there. The disk decides only when the flag is
// absent.
json::Value media_files(const json::Value& doc, const fs::path& folder) {
  const std::string audio = text_at(doc, "audio_file").value_or("audio.wav");
  const std::string mic = text_at(doc, "mic_audio_file").value_or("audio-mic.wav");
  const bool has_audio = bool_at(doc, "has_audio_file").value_or(path_exists(folder / audio));
  const bool has_mic = bool_at(doc, "has_mic_audio_file").value_or(path_exists(folder / mic));
  json::Value cameras = json::Value::array();
  if (const json::Value* list = member(doc, "camera_files"); list && list->is_array()) {
    for (const json::Value& name : *list) {
      if (name.is_string() && path_exists(folder / name.get<std::string>())) cameras.push_back(name);
    }
  }
  // Must come before `cameras` is moved into the answer below, as it asks whether the list is
  // empty.
  const bool has_cameras = bool_at(doc, "has_camera_files").value_or(!cameras.empty());

  json::Value media = json::Value::object();
  media["audioFile"] = has_audio ? json::Value(audio) : json::Value(nullptr);
  media["hasAudioFile"] = has_audio;
  media["micAudioFile"] = has_mic ? json::Value(mic) : json::Value(nullptr);
  media["hasMicAudioFile"] = has_mic;
  media["cameraFiles"] = std::move(cameras);
  media["hasCameraFiles"] = has_cameras;
  return media;
}

}  // namespace

std::optional<std::string> media_out_of_range(std::optional<double> width, std::optional<double> height,
                                              std::optional<double> duration_ms) {
  const double w = width.value_or(0), h = height.value_or(0);
  // The negated `<=` also refuses NaN, which fails every comparison. The sides and the area are
  // separate limits: 16383 × 16383 passes the first two tests but makes 268402689 pixels, above
  // 67108864.
  if (!(std::abs(w) <= kMaxMediaSide) || !(std::abs(h) <= kMaxMediaSide) || !(std::abs(w * h) <= kMaxMediaPixels)) {
    return fmt::format("the recording of {} × {} pixels is larger than {} pixels a side or {} pixels", w, h,
                       kMaxMediaSide, kMaxMediaPixels);
  }
  if (duration_ms && !(std::abs(*duration_ms) <= kMaxDurationMs)) {
    return fmt::format("the length of {} ms is longer than 24 hours", *duration_ms);
  }
  return std::nullopt;
}

// `metadata_bytes` and `doc` must belong together, since the identity comes from the bytes and
// everything else from the parse.
std::expected<json::Value, std::string> recording_project(const std::string& path, const std::string& metadata_bytes,
                                                          const json::Value& doc) {
  const fs::path folder = fs::path(path) / "recording";
  const fs::path video = folder / text_at(doc, "video_file").value_or("recording.mp4");
  if (!path_exists(video)) return std::unexpected(fmt::format("Video file not found: {}", path_text(video)));
  const double width = number_at(doc, "width").value_or(1920);
  const double height = number_at(doc, "height").value_or(1080);
  const std::optional<double> duration_ms = number_at(doc, "duration_ms");
  // The defaults are already filled in here, so a document with only a height of 40000 is refused
  // as 1920 × 40000.
  if (auto refused = media_out_of_range(width, height, duration_ms)) {
    return std::unexpected(fmt::format("Failed to parse metadata: {}", *refused));
  }

  json::Value project = json::Value::object();
  project["kind"] = "recording";
  // The hash covers the raw bytes, not the parsed values: a changed space alone gives the
  // recording another identity.
  project["recordingId"] = "recording-" + sha256_hex(metadata_bytes);
  project["filePath"] = path_text(video);
  project["width"] = float_value(width);
  project["height"] = float_value(height);
  // Milliseconds become seconds, so 65432 gives 65.432; an absent length counts as 10 seconds.
  project["duration"] = float_value(duration_ms ? *duration_ms / 1000 : 10.0);
  project["projectDir"] = path;
  project["hasRecordingMetadata"] = true;
  project["recordingArea"] = copy_at(doc, "recording_area");
  project["cursorUnionBox"] = copy_at(doc, "cursor_union_box");
  const json::Value* areas = member(doc, "source_areas");
  // An array is kept as it stands, even an empty one. Only an absent member or one of another type
  // leads to synthesised areas.
  project["sourceAreas"] = areas && areas->is_array() ? *areas : synthesised_source_areas(doc, width, height);
  project["extraRecordings"] = extra_recordings(doc, folder);
  project["cameraRecordings"] = copy_at(doc, "camera_recordings");
  // The cursor and key paths are given without a look at the disk, so neither promises that the
  // file exists.
  project["cursorPath"] = path_text(folder / text_at(doc, "cursor_file").value_or("cursors.json"));
  project["keyPath"] = path_text(folder / "keys.json");
  project["targetId"] = copy_at(doc, "target_id");
  project["mediaFiles"] = media_files(doc, folder);
  return project;
}

std::expected<json::Value, std::string> load_project_bundle(const std::string& path) {
  const fs::path bundle(path);
  if (!is_folder(bundle)) return std::unexpected(fmt::format("Not a directory: {}", path));
  const fs::path metadata = bundle / "recording" / "metadata.json";
  // Once something of this name exists the choice is final: a failed read or parse is answered as
  // an error and does not fall through to the screenshot or folder loader.
  if (path_exists(metadata)) {
    auto text = read_utf8_file(metadata, kProjectDocumentReadBytes);
    if (!text) return std::unexpected(fmt::format("Failed to read metadata: {}", text.error()));
    auto doc = json::parse(*text);
    if (!doc) return std::unexpected(fmt::format("Failed to parse metadata: {}", doc.error()));
    return recording_project(path, *text, *doc);
  }
  if (path_exists(bundle / "screenshot" / "metadata.json")) return load_screenshot_bundle(path);
  if (is_folder(bundle / "recording")) return load_recording_folder(path);
  return std::unexpected(fmt::format("No recording/metadata.json found in {}", path));
}

}  // namespace fw::library
