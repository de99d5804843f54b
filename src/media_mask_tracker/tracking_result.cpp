/*
 * Reads the native tracker's JSON answer, checks that its poses are plausible, and writes it back
 * out as ordered JSON. Reading needs both the parsed value and the text it came from, since
 * repeated keys can be seen only in the text. Reading covers shape and types alone; keyframe
 * count, frame order and geometry are left to the separate validation, which should run before the
 * poses are relied on. The area check builds on the polygon function shared with the request side.
 */
#include "media_mask_tracker/tracking_result.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

namespace fw::media_mask_tracker {

namespace {

// SAX pass that stops at the first key an object repeats.
class RepeatedKeyFinder : public nlohmann::json_sax<json::Value> {
 public:
  // Set only when a repeat was found; it stays empty when the text ends normally or fails to parse
  // first.
  std::optional<std::string> repeated;

  // Returning true tells the parser to go on; scalar values have no bearing on repeated keys.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // A new set per object limits the comparison to keys of the same object, so the "x" of one point
  // doesn't clash with the "x" of the next.
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& key) override {
    // insert reports false in second when the key is already in the set. The parser delivers a key
    // after its object's start, so back() exists here.
    if (!keys_.back().insert(key).second) {
      repeated = key;
      // Returning false aborts the parse, which keeps the first repeat as the one reported.
      return false;
    }
    return true;
  }
  bool end_object() override {
    // Brings the enclosing object's set back to the top, so its remaining keys are compared with
    // those seen before the nested object.
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // One set for each object currently open, innermost last.
  std::vector<std::set<std::string>> keys_;
};

// Points of the result: other keys are ignored.
json::Read<MediaMaskTrackerPoint> read_point(const json::Value& value) {
  using P = MediaMaskTrackerPoint;
  static const auto reader = json::RecordReader<P>("MediaMaskTrackerPoint", json::UnknownKeys::Ignore)
                                 .required("x", &P::x)
                                 .required("y", &P::y);
  return reader.read(value);
}

}  // namespace

json::Read<MediaMaskTrackerKeyframe> MediaMaskTrackerKeyframe::read_json(const json::Value& value) {
  using K = MediaMaskTrackerKeyframe;
  static const auto reader = json::RecordReader<K>("MediaMaskTrackerKeyframe", json::UnknownKeys::Ignore)
                                 .required("sourceFrame", &K::source_frame)
                                 .required("points", &K::points, json::list_of<MediaMaskTrackerPoint>(read_point));
  return reader.read(value);
}

json::Read<MediaMaskTrackingResult> read_tracking_result(const json::Value& value, std::string_view text) {
  using R = MediaMaskTrackingResult;
  static const auto reader = json::RecordReader<R>("MediaMaskTrackingResult", json::UnknownKeys::Ignore)
                                 .required("ok", &R::ok)
                                 .required("cancelled", &R::cancelled)
                                 .required("completed", &R::completed)
                                 .required("endedEarly", &R::ended_early)
                                 .required("hitFrameLimit", &R::hit_frame_limit)
                                 .required("sourceWidth", &R::source_width)
                                 .required("sourceHeight", &R::source_height)
                                 .required("sourceFps", &R::source_fps)
                                 .required("startFrame", &R::start_frame)
                                 .required("requestedEndFrame", &R::requested_end_frame)
                                 .required("lastTrackedSourceFrame", &R::last_tracked_source_frame)
                                 .required("decodedFrames", &R::decoded_frames)
                                 .required("trackedFrames", &R::tracked_frames)
                                 .required("keyframes", &R::keyframes)
                                 .required("confidenceByKeyframe", &R::confidence_by_keyframe)
                                 .required("reacquisitionFrames", &R::reacquisition_frames)
                                 .optional("lostAtSourceFrame", &R::lost_at_source_frame);
  // Leaves the object form as the only one accepted here, although the same kind of reader also
  // takes arrays for requests.
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct MediaMaskTrackingResult"));
  RepeatedKeyFinder finder;
  // The return value is false both for a repeat and for malformed text, so the finder's field is
  // consulted instead. The text must be the source of value, or the scan says nothing about it.
  // Since it visits objects at each depth, a repeat inside an otherwise ignored key is refused
  // too.
  json::Value::sax_parse(text, &finder);
  if (finder.repeated) return std::unexpected(fmt::format("duplicate field `{}`", *finder.repeated));
  return reader.read(value);
}

// Drops the sign, so poses of either winding compare by size.
double pose_area(const std::vector<MediaMaskTrackerPoint>& points) { return std::abs(quad_signed_area(points)); }

// Returns the first problem found, or nullopt when the result passes.
std::optional<std::string> validate_tracking_result(const MediaMaskTrackingResult& result) {
  if (result.keyframes.empty() || result.keyframes.size() > 240)
    return "native mask tracker returned an invalid keyframe count";
  // Confidences belong to keyframes by index, so the two lists must be equally long.
  if (result.confidence_by_keyframe.size() != result.keyframes.size())
    return "native mask tracker returned mismatched confidence metadata";
  // Taken before the first pose is checked, which works because the area function accepts any
  // number of points. A bad first pose is refused on the first pass, before the reference is used
  // as a divisor.
  const double reference = pose_area(result.keyframes.front().points);
  for (std::size_t k = 0; k < result.keyframes.size(); ++k) {
    const auto& keyframe = result.keyframes[k];
    if (keyframe.points.size() != 4) return "native mask tracker returned a non-quad pose";
    // Strictly ascending: frames 10, 10 and 10, 9 are both refused.
    if (k > 0 && keyframe.source_frame <= result.keyframes[k - 1].source_frame)
      return "native mask tracker returned unsorted or duplicate source frames";
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& point = keyframe.points[i];
      for (const auto& [axis, value] : {std::pair{"x", point.x}, std::pair{"y", point.y}}) {
        // The number in the text is the corner's index within its pose, not the keyframe's.
        if (!std::isfinite(value) || value < 0 || value > 1)
          return fmt::format("tracked point {}.{} must be a finite number from 0 to 1", i, axis);
      }
    }
    const double area = pose_area(keyframe.points);
    // Written as a negated >= so that NaN would be refused as well. It also keeps the division
    // below away from 0.
    if (!(area >= 0.000001)) return "native mask tracker returned a degenerate quad";
    // Smaller over larger catches shrinking and growing alike. With a reference of 0.64, an area
    // of 0.2 gives 0.3125 and passes, while 0.1 gives about 0.16 and is refused. Comparing with
    // the first pose, not the previous one, also catches a slow drift made of small steps.
    if (!(std::min(area, reference) / std::max(area, reference) >= 0.25))
      return "native mask tracker collapsed onto a nested rectangle";
  }
  return std::nullopt;
}

json::OrderedValue tracking_result_json(const MediaMaskTrackingResult& result) {
  // Starting from an explicit array makes an empty list come out as [] instead of null.
  json::OrderedValue keyframes = json::OrderedValue::array();
  for (const auto& keyframe : result.keyframes) {
    json::OrderedValue points = json::OrderedValue::array();
    for (const auto& point : keyframe.points) points.push_back({{"x", point.x}, {"y", point.y}});
    keyframes.push_back({{"sourceFrame", keyframe.source_frame}, {"points", std::move(points)}});
  }
  json::OrderedValue confidences = json::OrderedValue::array();
  for (double confidence : result.confidence_by_keyframe) {
    // JSON has no NaN or infinity. Writing null instead of skipping the entry keeps index k lined
    // up with keyframe k.
    if (std::isfinite(confidence)) {
      confidences.push_back(confidence);
    } else {
      confidences.push_back(nullptr);
    }
  }
  json::OrderedValue document = {
      {"ok", result.ok},
      {"cancelled", result.cancelled},
      {"completed", result.completed},
      {"endedEarly", result.ended_early},
      {"hitFrameLimit", result.hit_frame_limit},
      {"sourceWidth", result.source_width},
      {"sourceHeight", result.source_height},
      {"sourceFps", result.source_fps},
      {"startFrame", result.start_frame},
      {"requestedEndFrame", result.requested_end_frame},
      {"lastTrackedSourceFrame", result.last_tracked_source_frame},
      {"decodedFrames", result.decoded_frames},
      {"trackedFrames", result.tracked_frames},
      {"keyframes", std::move(keyframes)},
      {"confidenceByKeyframe", std::move(confidences)},
      {"reacquisitionFrames", result.reacquisition_frames},
  };
  // Written in both cases, so readers of the output find the key present, with null when no loss
  // was recorded. Being added last, it follows the other keys.
  if (result.lost_at_source_frame) {
    document["lostAtSourceFrame"] = *result.lost_at_source_frame;
  } else {
    document["lostAtSourceFrame"] = nullptr;
  }
  return document;
}

}  // namespace fw::media_mask_tracker
