// The request of `start_media_mask_tracking`: its record and reader, the validation that resolves it
// into the settings a tracking job carries, and the native tracker's request text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/record_reader.h"

namespace fw::media_mask_tracker {

struct MediaMaskTrackerPoint {
  double x = 0;
  double y = 0;
  // {x, y} with no other key, or [x, y].
  static json::Read<MediaMaskTrackerPoint> read_json(const json::Value& value);
};

struct StartMediaMaskTrackingRequest {
  std::string media_path;
  std::uint32_t source_fps = 0;
  std::uint32_t start_frame = 0;
  std::uint32_t end_frame = 0;
  std::vector<MediaMaskTrackerPoint> initial_points;
  std::optional<std::uint32_t> sample_every_frames;
  std::optional<std::uint32_t> max_keyframes;
  std::optional<double> minimum_confidence;
  std::optional<std::uint32_t> max_consecutive_misses;
  std::optional<std::string> tracking_level;
  std::optional<bool> allow_reacquisition;
  std::optional<std::uint32_t> max_decode_dimension;
  std::optional<std::uint32_t> max_decoded_frames;
};

// Object form (the thirteen keys, others refused) or array form (values in key order, at most 13).
json::Read<StartMediaMaskTrackingRequest> read_start_request(const json::Value& value);

struct ResolvedMediaMaskTrackingRequest {
  std::string media_path;  // canonical, absolute
  std::uint32_t source_fps = 0;
  std::uint32_t start_frame = 0;
  std::uint32_t end_frame = 0;
  std::array<MediaMaskTrackerPoint, 4> initial_points{};
  std::uint32_t sample_every_frames = 6;
  std::uint32_t max_keyframes = 240;
  double minimum_confidence = 0.3;
  std::uint32_t max_consecutive_misses = 15;
  std::string tracking_level = "accurate";
  bool allow_reacquisition = true;
  std::uint32_t max_decode_dimension = 960;
  std::uint32_t max_decoded_frames = 14400;
};

// Shoelace area of the closed polygon, positive for top-left, top-right, bottom-right, bottom-left
// with y down.
double quad_signed_area(const std::vector<MediaMaskTrackerPoint>& points);

// Checks in a fixed order (the first failure's text is the answer) and applies defaults and clamps.
// Reads file metadata only.
std::expected<ResolvedMediaMaskTrackingRequest, std::string> validate_media_mask_tracking_request(
    const StartMediaMaskTrackingRequest& request);

// The compact request object of the native tracker, every key present, in the record's order.
std::string native_tracker_request(const ResolvedMediaMaskTrackingRequest& request);

}  // namespace fw::media_mask_tracker
