/*
 * Turns the JSON of a tracking request into checked settings, and those settings into JSON text
 * for the native tracker. The record reader settles key names and types; validation then checks
 * the values against limits and the file system and fills in absent tuning values. Optional fields
 * end there: the resolved record holds a concrete value for each setting, and the serializer
 * writes them without checking again. The polygon area used to refuse flat quads also serves the
 * checks on the tracker's answer.
 */
#include "media_mask_tracker/tracking_request.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/utf8.h"
#include "library/library_folders.h"

namespace fw::media_mask_tracker {

json::Read<MediaMaskTrackerPoint> MediaMaskTrackerPoint::read_json(const json::Value& value) {
  using P = MediaMaskTrackerPoint;
  // Built on the first call and shared by later ones; the language makes this initialization
  // thread-safe.
  static const auto reader = json::RecordReader<P>("MediaMaskTrackerPoint", json::UnknownKeys::Refuse)
                                 .required("x", &P::x)
                                 .required("y", &P::y);
  return reader.read(value);
}

json::Read<StartMediaMaskTrackingRequest> read_start_request(const json::Value& value) {
  using R = StartMediaMaskTrackingRequest;
  // Entry order is part of the format: in the array form the seventh value is maxKeyframes and the
  // tenth trackingLevel, so inserting a key in the middle shifts the later ones. A defaulted key
  // that is null or left out keeps its optional empty, and validation picks the fallback.
  static const auto reader = json::RecordReader<R>("StartMediaMaskTrackingRequest", json::UnknownKeys::Refuse)
                                 .required("mediaPath", &R::media_path)
                                 .required("sourceFps", &R::source_fps)
                                 .required("startFrame", &R::start_frame)
                                 .required("endFrame", &R::end_frame)
                                 .required("initialPoints", &R::initial_points)
                                 .defaulted("sampleEveryFrames", &R::sample_every_frames)
                                 .defaulted("maxKeyframes", &R::max_keyframes)
                                 .defaulted("minimumConfidence", &R::minimum_confidence)
                                 .defaulted("maxConsecutiveMisses", &R::max_consecutive_misses)
                                 .defaulted("trackingLevel", &R::tracking_level)
                                 .defaulted("allowReacquisition", &R::allow_reacquisition)
                                 .defaulted("maxDecodeDimension", &R::max_decode_dimension)
                                 .defaulted("maxDecodedFrames", &R::max_decoded_frames);
  return reader.read(value);
}

double quad_signed_area(const std::vector<MediaMaskTrackerPoint>& points) {
  double sum = 0;
  // The modulo pairs the last point with the first to close the polygon; an empty list never
  // reaches it and yields 0. Corners (0.1,0.1), (0.9,0.1), (0.9,0.9), (0.1,0.9) give the terms
  // -0.08, 0.72, 0.72 and -0.08, whose sum 1.28 is halved to 0.64.
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % points.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum * 0.5;
}

namespace {

// Needs low <= high. With bounds 2 and 240, 0 becomes 2 and 500 becomes 240.
std::uint32_t clamp_u32(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  return std::min(std::max(value, low), high);
}

}  // namespace

std::expected<ResolvedMediaMaskTrackingRequest, std::string> validate_media_mask_tracking_request(
    const StartMediaMaskTrackingRequest& request) {
  const std::string trimmed(library::trim_unicode_space(request.media_path));
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes while a folder is refused.
  if (trimmed.empty() || ::stat(trimmed.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected(std::string("mediaPath must name an existing local file"));
  // With a null buffer realpath allocates the result, which must be released with free once
  // media_path holds its own copy. It can still fail here if the file disappears after the stat.
  char* canonical = ::realpath(trimmed.c_str(), nullptr);
  if (canonical == nullptr) return std::unexpected("could not resolve mediaPath: " + std::string(std::strerror(errno)));
  ResolvedMediaMaskTrackingRequest resolved;
  resolved.media_path = utf8::lossy(canonical);
  std::free(canonical);

  if (request.source_fps < 1 || request.source_fps > 240)
    return std::unexpected(std::string("sourceFps must be from 1 to 240"));
  if (request.end_frame <= request.start_frame)
    return std::unexpected(std::string("endFrame must be greater than startFrame"));
  // The two checks above keep this sound: the unsigned subtraction can't wrap and the divisor
  // isn't 0. At 60 fps, 7200 frames are exactly 120 seconds and pass; 7201 are refused.
  if (double(request.end_frame - request.start_frame) / double(request.source_fps) > 120.0)
    return std::unexpected(std::string("one tracking job is limited to 120 seconds"));
  if (request.initial_points.size() != 4)
    return std::unexpected(
        std::string("initialPoints must contain four points in top-left, top-right, bottom-right, bottom-left order"));
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& point = request.initial_points[i];
    for (const auto& [axis, value] : {std::pair{"x", point.x}, std::pair{"y", point.y}}) {
      // NaN compares false with both bounds, so the isfinite test is what refuses it.
      if (!std::isfinite(value) || value < 0 || value > 1)
        return std::unexpected("initialPoints[" + std::to_string(i) + "]." + axis + " must be a finite number from 0 to 1");
    }
  }
  // The absolute value measures size only, so winding doesn't matter; equal or collinear points
  // come out near 0 and are refused.
  if (std::abs(quad_signed_area(request.initial_points)) < 0.000001)
    return std::unexpected(std::string("initialPoints must form a non-degenerate clockwise quad"));
  const std::string level = request.tracking_level.value_or("accurate");
  if (level != "fast" && level != "accurate")
    return std::unexpected(std::string("trackingLevel must be \"accurate\" or \"fast\""));
  // Unlike the integer tuning values below, a confidence out of range is refused, not clamped.
  const double confidence = request.minimum_confidence.value_or(0.3);
  if (!std::isfinite(confidence) || confidence < 0.05 || confidence > 0.95)
    return std::unexpected(std::string("minimumConfidence must be from 0.05 to 0.95"));

  resolved.source_fps = request.source_fps;
  resolved.start_frame = request.start_frame;
  resolved.end_frame = request.end_frame;
  // Copying exactly four points relies on the size check above.
  std::copy_n(request.initial_points.begin(), 4, resolved.initial_points.begin());
  resolved.sample_every_frames = clamp_u32(request.sample_every_frames.value_or(6), 1, 600);
  // 240 is also the most keyframes validate_tracking_result accepts, so raising this ceiling alone
  // would let a job ask for a result that is then refused.
  resolved.max_keyframes = clamp_u32(request.max_keyframes.value_or(240), 2, 240);
  resolved.minimum_confidence = confidence;
  resolved.max_consecutive_misses = clamp_u32(request.max_consecutive_misses.value_or(15), 1, 240);
  resolved.tracking_level = level;
  resolved.allow_reacquisition = request.allow_reacquisition.value_or(true);
  resolved.max_decode_dimension = clamp_u32(request.max_decode_dimension.value_or(960), 320, 1920);
  resolved.max_decoded_frames = clamp_u32(request.max_decoded_frames.value_or(14400), 2, 14400);
  return resolved;
}

std::string native_tracker_request(const ResolvedMediaMaskTrackingRequest& request) {
  json::OrderedValue points = json::OrderedValue::array();
  for (const auto& point : request.initial_points) points.push_back({{"x", point.x}, {"y", point.y}});
  // The ordered value keeps insertion order, so the order of these entries is the order of the
  // keys in the text.
  json::OrderedValue document = {
      {"mediaPath", request.media_path},
      {"sourceFps", request.source_fps},
      {"startFrame", request.start_frame},
      {"endFrame", request.end_frame},
      {"initialPoints", std::move(points)},
      {"sampleEveryFrames", request.sample_every_frames},
      {"maxKeyframes", request.max_keyframes},
      {"minimumConfidence", request.minimum_confidence},
      {"maxConsecutiveMisses", request.max_consecutive_misses},
      {"trackingLevel", request.tracking_level},
      {"allowReacquisition", request.allow_reacquisition},
      {"maxDecodeDimension", request.max_decode_dimension},
      {"maxDecodedFrames", request.max_decoded_frames},
  };
  return json::write(document);
}

}  // namespace fw::media_mask_tracker
