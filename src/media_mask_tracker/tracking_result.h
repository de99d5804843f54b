// The native tracker's result document: its records, the reader the job applies to it, the checks a
// success must pass before it reaches the page, and its JSON form inside a job's status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/record_reader.h"
#include "media_mask_tracker/tracking_request.h"

namespace fw::media_mask_tracker {

struct MediaMaskTrackerKeyframe {
  std::uint32_t source_frame = 0;
  std::vector<MediaMaskTrackerPoint> points;
  static json::Read<MediaMaskTrackerKeyframe> read_json(const json::Value& value);
};

struct MediaMaskTrackingResult {
  bool ok = false;
  bool cancelled = false;
  bool completed = false;
  bool ended_early = false;
  bool hit_frame_limit = false;
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  std::uint32_t source_fps = 0;
  std::uint32_t start_frame = 0;
  std::uint32_t requested_end_frame = 0;
  std::uint32_t last_tracked_source_frame = 0;
  std::uint32_t decoded_frames = 0;
  std::uint32_t tracked_frames = 0;
  std::vector<MediaMaskTrackerKeyframe> keyframes;
  std::vector<double> confidence_by_keyframe;
  std::vector<std::uint32_t> reacquisition_frames;
  std::optional<std::uint32_t> lost_at_source_frame;
};

// Reads a success document (an object; other keys ignored, a repeated key refused). `text` is the
// document as sent, for the repeated-key check.
json::Read<MediaMaskTrackingResult> read_tracking_result(const json::Value& value, std::string_view text);

// The first failed check's text, or none.
std::optional<std::string> validate_tracking_result(const MediaMaskTrackingResult& result);

// Polygon area of a pose (absolute shoelace).
double pose_area(const std::vector<MediaMaskTrackerPoint>& points);

// The result object with its keys in declaration order, `lostAtSourceFrame` always written.
json::OrderedValue tracking_result_json(const MediaMaskTrackingResult& result);

}  // namespace fw::media_mask_tracker
