/*
 * Follows a four-cornered mask pose through a video's pictures and answers JSON text with the
 * sampled keyframes or a failure. The exported function builds the FFmpeg opener, the tracker and
 * the detector, and run_tracker reads the request, opens the media and loops over the samples. The
 * first picture in range seeds the tracker; a later one gives a candidate pose that is accepted,
 * replaced by a detected rectangle or counted as a miss. The current pose and its picture change
 * together, because a miss restarts the tracker from that pair. Cancelling, the frame limit and a
 * lost mask still answer the keyframes gathered so far; a decoding failure does not.
 */
#include "media_mask_tracker/tracker_run.h"

#include "av_handles/quiet_log.h"
#include "media_mask_tracker/ffmpeg_frames.h"
#include "media_mask_tracker/vision_parts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace fw::native::mask_tracker {

namespace {

using Json = nlohmann::ordered_json;

// A JSON number with any fraction dropped toward zero; none for another type.
std::optional<std::int64_t> integer_of(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  if (found->is_number_integer()) {
    // An unsigned value above the signed maximum is capped first; a plain cast would turn 2^63
    // into a negative number.
    if (found->is_number_unsigned())
      return std::int64_t(std::min<std::uint64_t>(found->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
    return found->get<std::int64_t>();
  }
  // Truncation makes 30.9 into 30 and 0.5 into 0. The clamp below keeps huge values inside the
  // 64-bit range, since casting a double beyond it is undefined.
  const double value = std::trunc(found->get<double>());
  if (std::isnan(value)) return std::nullopt;
  return std::int64_t(std::clamp(value, -9.2e18, 9.2e18));
}

// The default for missing, another type or 0, else clamped.
std::int64_t bounded(const nlohmann::json& object, const char* key, std::int64_t fallback, std::int64_t low,
                     std::int64_t high) {
  const auto value = integer_of(object, key);
  // Zero counts as unset and does not go to the low bound: sampleEveryFrames 0 gives 6, while -3
  // gives 1 and 1000 gives 600.
  if (!value || *value == 0) return fallback;
  return std::clamp(*value, low, high);
}

Point clamped(Point point) { return {std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)}; }

// Shoelace formula over corners pulled into the picture, so parts outside it add no area. The
// absolute value makes the winding direction irrelevant. The square 0.25..0.75 sums to 0.5 and
// answers 0.25.
double polygon_area(const std::array<Point, 4>& corners) {
  double sum = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const Point a = clamped(corners[i]);
    // The modulo closes the outline from the fourth corner back to the first.
    const Point b = clamped(corners[(i + 1) % 4]);
    sum += a.x * b.y - b.x * a.y;
  }
  return std::abs(sum) * 0.5;
}

// A pose's polygon (as its keyframe would hold it) within a quarter to four times the reference's.
bool polygon_like_reference(const Observation& pose, double reference_area) {
  const double area = polygon_area(pose.corners);
  // With a start square of area 0.25 this lets 0.0625 to 1.0 through, both ends included. The
  // fixed floor still refuses a collapsed outline when the reference area is itself close to 0.
  return area >= 1e-6 && area >= 0.25 * reference_area && area <= 4.0 * reference_area;
}

// Symmetric measure from 0 to 1: areas 0.1 and 0.4 give 0.25 in either order. The negated
// comparisons send NaN to 0 along with tiny areas, which also keeps the division below from a zero
// divisor.
double size_ratio(double a, double b) {
  if (!(a > 1e-6) || !(b > 1e-6)) return 0;
  return std::min(a, b) / std::max(a, b);
}

struct Intersection {
  Box box;
  // True by default, so an empty initialiser stands for no overlap.
  bool empty = true;
};

Intersection intersect(const Box& p, const Box& q) {
  const double left = std::max(p.x, q.x), top = std::max(p.y, q.y);
  const double right = std::min(p.x + p.width, q.x + q.width), bottom = std::min(p.y + p.height, q.y + q.height);
  // Boxes that merely share an edge have zero width or height in common and count as not
  // overlapping.
  if (!(right > left) || !(bottom > top)) return {};
  return {{left, top, right - left, bottom - top}, false};
}

bool contains(const Box& outer, const Box& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// Collects poses as two JSON arrays of equal length, where index i of one belongs to index i of
// the other. The arrays are public so that the run can move them into its result at the end.
class Keyframes {
 public:
  explicit Keyframes(std::size_t capacity) : capacity_(capacity) {}

  bool has_room() const { return frames_.size() < capacity_; }
  std::int64_t last_frame() const { return last_; }

  // Does not check the capacity itself; callers ask has_room first. Corners are stored clamped to
  // the picture although the pose being followed may reach beyond it.
  void append(std::int64_t frame, const Observation& pose) {
    Json points = Json::array();
    for (const Point& corner : pose.corners) {
      const Point p = clamped(corner);
      points.push_back({{"x", p.x}, {"y", p.y}});
    }
    frames_.push_back({{"sourceFrame", frame}, {"points", std::move(points)}});
    confidences_.push_back(std::clamp(double(pose.confidence), 0.0, 1.0));
    last_ = frame;
  }

  Json frames_ = Json::array();
  Json confidences_ = Json::array();

 private:
  std::size_t capacity_;
  // Compared with the current frame to space out keyframes, so it holds a real frame number only
  // after the first append.
  std::int64_t last_ = 0;
};

// Uses malloc because the text crosses the C interface and is released with free. Answers null
// when the allocation fails.
char* copy_text(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

}  // namespace

// Grows from the first corner to cover the others, without clamping to the picture. A turned pose
// has a box larger than its outline: the 0.5 square turned by 45 degrees has box area 0.5 but
// polygon area 0.25.
Box box_of(const Observation& observation) {
  double left = observation.corners[0].x, right = left, top = observation.corners[0].y, bottom = top;
  for (const Point& corner : observation.corners) {
    left = std::min(left, corner.x);
    right = std::max(right, corner.x);
    top = std::min(top, corner.y);
    bottom = std::max(bottom, corner.y);
  }
  return {left, top, right - left, bottom - top};
}

double box_aspect(const Box& box) {
  // Which side is the longer one is lost on purpose of the ratio: 0.4 by 0.1 and 0.1 by 0.4 both
  // give 0.25.
  const double larger = std::max(std::abs(box.width), std::abs(box.height));
  if (larger == 0) return 0;
  return std::min(std::abs(box.width), std::abs(box.height)) / larger;
}

float normalise_confidence(float value) {
  // Infinity is not finite and so gives 0.3, not the upper bound.
  if (!std::isfinite(value) || !(value > 0)) return 0.3f;
  return std::clamp(value, 0.05f, 0.95f);
}

// Stops at the first problem found. The path and the four points are required; the optional
// settings fall back to defaults when missing or of another type. The frame range is checked last
// because its length in seconds needs the final frame rate.
std::expected<Parameters, std::string> read_tracker_request(const char* request) {
  if (request == nullptr) return std::unexpected(std::string("missing tracker request"));
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(request);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected("invalid tracker request: " + std::string(error.what()));
  }
  if (!document.is_object()) return std::unexpected(std::string("invalid tracker request: expected an object"));
  Parameters parameters;
  const auto path = document.find("mediaPath");
  struct stat info {};
  // The order of these tests matters: get_ref throws for a value that is not a string, so the type
  // is settled before the text is touched.
  if (path == document.end() || !path->is_string() || path->get_ref<const std::string&>().empty() ||
      ::stat(path->get_ref<const std::string&>().c_str(), &info) != 0)
    return std::unexpected(std::string("mediaPath must name an existing local file"));
  parameters.media_path = path->get<std::string>();
  const auto points = document.find("initialPoints");
  if (points == document.end() || !points->is_array() || points->size() != 4)
    return std::unexpected(
        std::string("initialPoints must contain exactly four points in top-left, top-right, bottom-right, bottom-left order"));
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& entry = (*points)[i];
    if (!entry.is_object()) return std::unexpected(std::string("each initial point must be an object"));
    double xy[2] = {0, 0};
    for (int axis = 0; axis < 2; ++axis) {
      const auto value = entry.find(axis == 0 ? "x" : "y");
      // The type test comes first for the same reason, as get would throw on text or null.
      if (value == entry.end() || !value->is_number() || !std::isfinite(value->get<double>()) ||
          value->get<double>() < 0 || value->get<double>() > 1)
        return std::unexpected("initialPoints[" + std::to_string(i) + "] must use finite x/y coordinates from 0 to 1");
      xy[axis] = value->get<double>();
    }
    parameters.initial_points[i] = {xy[0], xy[1]};
  }
  // A rate of another type, such as the text "30", becomes 1 and not 30, which makes the duration
  // check below much stricter.
  parameters.source_fps = bounded(document, "sourceFps", 1, 1, 240);
  parameters.start_frame = integer_of(document, "startFrame").value_or(0);
  // A missing endFrame becomes 0, which can never exceed a valid startFrame, so the range check
  // below refuses it.
  parameters.end_frame = integer_of(document, "endFrame").value_or(0);
  parameters.sample_every_frames = bounded(document, "sampleEveryFrames", 6, 1, 600);
  parameters.max_keyframes = bounded(document, "maxKeyframes", 240, 2, 240);
  parameters.max_consecutive_misses = bounded(document, "maxConsecutiveMisses", 15, 1, 240);
  parameters.max_decode_dimension = bounded(document, "maxDecodeDimension", 960, 320, 1920);
  parameters.max_decoded_frames = bounded(document, "maxDecodedFrames", 14400, 2, 14400);
  const auto confidence = document.find("minimumConfidence");
  parameters.minimum_confidence =
      confidence != document.end() && confidence->is_number() ? normalise_confidence(confidence->get<float>()) : 0.3f;
  const auto level = document.find("trackingLevel");
  parameters.fast = level != document.end() && level->is_string() && level->get_ref<const std::string&>() == "fast";
  const auto reacquire = document.find("allowReacquisition");
  if (reacquire != document.end()) {
    // Booleans and numbers are understood, with any number but 0 meaning yes; other types leave
    // re-acquisition off.
    if (reacquire->is_boolean()) parameters.allow_reacquisition = reacquire->get<bool>();
    if (reacquire->is_number()) parameters.allow_reacquisition = reacquire->get<double>() != 0;
  }
  if (parameters.start_frame < 0 || parameters.end_frame <= parameters.start_frame)
    return std::unexpected(std::string("startFrame must be non-negative and endFrame must be greater than startFrame"));
  // The check before this one leaves both frames non-negative, so the subtraction cannot overflow.
  // At 30 fps the limit is 3600 frames: from frame 10, end 3610 passes and 3611 is refused.
  if (double(parameters.end_frame - parameters.start_frame) / double(parameters.source_fps) > 120.0)
    return std::unexpected(std::string("one tracking job is limited to 120 seconds"));
  return parameters;
}

// For a quarter turn a and d are 0, so 1920 by 1080 becomes 1080 by 1920; the absolute values drop
// the sign that a rotation brings in.
std::pair<double, double> oriented_size(const TrackGeometry& track) {
  return {std::abs(track.width * track.a + track.height * track.c), std::abs(track.width * track.b + track.height * track.d)};
}

int picture_orientation(const TrackGeometry& t) {
  // Matrix entries may be slightly off zero: 0.0005 still counts as zero, 0.002 does not.
  // Transforms matching none of the three turns, mirrored ones included, fall through to 1.
  constexpr double e = 0.001;
  if (std::abs(t.a) < e && t.b > 0 && t.c < 0 && std::abs(t.d) < e) return 6;
  if (std::abs(t.a) < e && t.b < 0 && t.c > 0 && std::abs(t.d) < e) return 8;
  if (t.a < 0 && std::abs(t.b) < e && std::abs(t.c) < e && t.d < 0) return 3;
  return 1;
}

std::pair<int, int> decode_size(const TrackGeometry& track, std::int64_t max_dimension) {
  const double w = std::abs(track.width), h = std::abs(track.height);
  // The inner 1.0 prevents division by zero and the outer one prevents enlarging. With a limit of
  // 960, 1920 by 1080 is halved to 960 by 540 and 640 by 360 stays. With 320, 3000 by 1 would get
  // height 0, which is raised to 2.
  const double scale = std::min(double(max_dimension) / std::max({w, h, 1.0}), 1.0);
  return {std::max(int(std::floor(w * scale)), 2), std::max(int(std::floor(h * scale)), 2)};
}

TimeRange decode_range(std::int64_t start_frame, std::int64_t end_frame, std::int64_t fps) {
  const double rate = double(fps);
  TimeRange range;
  // Frame 30 at 30 fps starts at 29/30 s, which is 58000 units; for frame 0 the margin would be
  // negative and is held at 0.
  range.start = std::llround(std::max(double(start_frame) / rate - 1.0 / rate, 0.0) * TimeRange::kTimescale);
  const double start = double(range.start) / TimeRange::kTimescale;
  // Measured from the rounded start, so rounding the start does not shift the end. Frames 30 to 90
  // at 30 fps end at 91/30 s, or 182000 units, leaving a duration of 124000.
  range.duration = std::llround((double(end_frame) / rate + 1.0 / rate - start) * TimeRange::kTimescale);
  return range;
}

// Runs the detector on the whole picture, drops rectangles by four rules and keeps the highest
// score among the rest. Closeness is judged against the seed, size and shape against both the seed
// and the start pose.
std::optional<Observation> reacquire_rectangle(RectangleDetector& detector, const Picture& picture, int orientation,
                                               const Observation& seed, const Observation& reference,
                                               float minimum_confidence) {
  DetectionSettings settings;
  // The detector gets a looser threshold than the tracker: 0.3 becomes 0.195, and small values
  // stop at 0.05.
  settings.minimum_confidence = std::max(0.65f * minimum_confidence, 0.05f);
  const std::vector<Observation> found = detector.detect(picture, orientation, settings);
  const Box p = box_of(seed), r = box_of(reference);
  const double reference_area = polygon_area(reference.corners);
  std::optional<Observation> best;
  double best_score = std::numeric_limits<double>::lowest();
  for (const Observation& detected : found) {
    const Box b = box_of(detected);
    const Intersection overlap = intersect(p, b);
    const double shared = overlap.empty ? 0 : overlap.box.area();
    const double denominator = p.area() + b.area() - shared;
    // Overlap divided by union. Seed 0.25..0.75 and a find at 0.3..0.8 share 0.2025 of a union of
    // 0.2975, about 0.68.
    const double iou = overlap.empty || !(denominator > 0) ? 0 : shared / denominator;
    const double distance =
        std::hypot((p.x + p.width / 2) - (b.x + b.width / 2), (p.y + p.height / 2) - (b.y + b.height / 2));
    const double size_p = size_ratio(b.area(), p.area());
    const double size_r = size_ratio(b.area(), r.area());
    const double aspect_p = 1 - std::abs(box_aspect(p) - box_aspect(b));
    const double aspect_r = 1 - std::abs(box_aspect(r) - box_aspect(b));
    // Both conditions are needed to drop a find: one without overlap survives if its centre is
    // within 0.22, and a distant centre survives if the boxes overlap enough.
    if (iou < 0.02 && distance > 0.22) continue;
    if (size_r < 0.25) continue;
    // Refuses a small rectangle inside the seed, such as a detail of the followed surface. In a
    // seed of side 0.5, side 0.3 covers 36 % and is dropped, while side 0.35 covers 49 % and
    // stays.
    if (p.area() > 1e-6 && contains(p, b) && b.area() / p.area() < 0.45) continue;
    // A pose the result check would refuse is never chosen.
    if (!polygon_like_reference(detected, reference_area)) continue;
    // Overlap weighs most, and likeness in size to the start pose counts more than likeness to the
    // seed. A perfect match with confidence 0.9 scores 6.6.
    const double score = double(detected.confidence) + 2.5 * iou + 0.7 * size_p + 0.8 * aspect_p + 1.2 * size_r +
                         0.5 * aspect_r - 1.2 * distance;
    // Strictly greater, so among equal scores the detector's first one stays.
    if (score > best_score) {
      best_score = score;
      best = detected;
    }
  }
  return best;
}

std::string tracker_failure_json(const std::string& error) {
  Json document = {{"ok", false}, {"error", error.empty() ? std::string("native mask tracking failed") : error}};
  // The replace handler swaps invalid UTF-8 for a substitute character; by default dump would
  // throw on an error text holding such bytes.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string run_tracker(const char* request, fw_mask_tracker_is_cancelled_fn is_cancelled,
                        fw_mask_tracker_progress_fn progress, void* context, const TrackerParts& parts) {
  auto read = read_tracker_request(request);
  if (!read) return tracker_failure_json(read.error());
  // Refers into the value held by read, which therefore has to live for the whole run.
  const Parameters& p = *read;
  if (parts.opener == nullptr || parts.tracker == nullptr || parts.detector == nullptr)
    return tracker_failure_json("media mask tracking is not available yet");

  auto track = parts.opener->probe(p.media_path);
  if (!track) return tracker_failure_json(track.error());
  // Written as negated comparisons so that NaN is refused together with zero and negative sizes.
  if (!(track->width > 0) || !(track->height > 0)) return tracker_failure_json("video track has invalid dimensions");
  // The displayed size is merely reported. Decoding uses the unrotated size, and the orientation
  // code travels with the pictures to the tracker and the detector.
  const auto [shown_width, shown_height] = oriented_size(*track);
  const auto [decode_width, decode_height] = decode_size(*track, p.max_decode_dimension);
  auto source = parts.opener->open(p.media_path, {decode_width, decode_height, decode_range(p.start_frame, p.end_frame, p.source_fps)});
  if (!source) return tracker_failure_json(source.error());
  FrameSource& frames = **source;
  const int orientation = picture_orientation(*track);

  // The start pose stays fixed for the whole run. Candidates are measured against it and not
  // against the previous pose, so many small changes cannot add up to an outline far larger or
  // smaller than the start. Its default confidence of 1 becomes that of the first keyframe.
  Observation reference;
  reference.corners = p.initial_points;
  const Box reference_box = box_of(reference);
  const double reference_area = polygon_area(reference.corners);
  PoseTracker& tracker = *parts.tracker;
  // The picture of the current pose: the start picture, then the last accepted or re-acquired one.
  std::shared_ptr<const Picture> accepted_picture;
  // The capacity is at least 2, so the start keyframe fits without asking has_room.
  Keyframes keyframes(std::size_t(p.max_keyframes));
  keyframes.append(p.start_frame, reference);

  Observation current = reference;
  bool started = false, cancelled = false, hit_limit = false;
  std::int64_t decoded = 0, tracked = 0, misses = 0, last_accepted = p.start_frame;
  std::optional<std::int64_t> lost;
  Json reacquired = Json::array();
  const double fps = double(p.source_fps);
  while (frames.reading()) {
    // Asked before every read, so a cancel takes effect before another sample is decoded.
    if (is_cancelled != nullptr && is_cancelled(context) != 0) {
      frames.cancel();
      cancelled = true;
      break;
    }
    // Checked before the read as well: with a limit of 5 and exactly five samples, the run reports
    // the limit and does not find the end of the video.
    if (decoded >= p.max_decoded_frames) {
      frames.cancel();
      hit_limit = true;
      break;
    }
    std::optional<Sample> sample = frames.next();
    if (!sample) break;
    decoded += 1;
    const double t = sample->seconds;
    // Rounds to the nearest frame, halves upwards: 1.25 s at 2 fps is 2.5 and becomes 3. A time
    // that is not finite counts as the start frame.
    const std::int64_t frame = std::isfinite(t) ? std::int64_t(std::llround(t * fps)) : p.start_frame;
    // Reported ahead of the range tests, so the callback also sees frames outside the requested
    // range.
    if (progress != nullptr) progress(context, frame, decoded);
    // Samples before the range are skipped but have already counted towards the decoding limit.
    // The first one past the end stops the loop without marking the run as ended early.
    if (frame < p.start_frame) continue;
    if (frame > p.end_frame) break;
    // A sample without an image is neither a tracked picture nor a miss.
    if (!sample->picture) continue;
    // The first picture in range is taken to show the start pose, even if its frame is later than
    // startFrame, so it is not tracked.
    if (!started) {
      started = true;
      last_accepted = p.start_frame;
      accepted_picture = sample->picture;
      tracker.reset(reference, accepted_picture.get(), orientation, p.fast);
      continue;
    }
    std::optional<Observation> candidate = tracker.track(*sample->picture, orientation, current);
    bool accepted = false;
    if (candidate) {
      const Box box = box_of(*candidate);
      // Box and outline are both compared because either can mislead: a sliver along the diagonal
      // has the start pose's box but hardly any area. The box test uses unclamped corners, the
      // polygon test clamped ones.
      accepted = reference_box.area() > 1e-6 && box.area() > 1e-6 &&
                 size_ratio(reference_box.area(), box.area()) >= 0.25 &&
                 candidate->confidence >= p.minimum_confidence && polygon_like_reference(*candidate, reference_area);
    }
    if (!accepted && p.allow_reacquisition) {
      // The search starts from the refused candidate if the tracker gave one, otherwise from the
      // last accepted pose.
      auto found = reacquire_rectangle(*parts.detector, *sample->picture, orientation, candidate ? *candidate : current,
                                       reference, p.minimum_confidence);
      if (found) {
        reacquired.push_back(frame);
        // Restarts the tracker from the find in this very picture, so the next track call
        // continues from there. The find then takes the accepted path below with its own
        // confidence, without the confidence test above.
        tracker.reset(*found, sample->picture.get(), orientation, p.fast);
        misses = 0;
        candidate = found;
        accepted = true;
      }
    }
    if (accepted) {
      tracked += 1;
      // Spacing counts from the last keyframe, not from a fixed grid. With a spacing of 2 after
      // keyframe 10, frame 13 is sampled, 14 is skipped and 15 is sampled.
      const std::int64_t since = frame - keyframes.last_frame();
      if (since > 0 && since >= p.sample_every_frames && keyframes.has_room()) keyframes.append(frame, *candidate);
      current = *candidate;
      accepted_picture = sample->picture;
      misses = 0;
      last_accepted = frame;
      continue;
    }
    misses += 1;
    // Puts the tracker back to the last accepted pose and its picture, dropping what it learned
    // from the failed one. With a limit of 3, the third miss in a row ends the run.
    if (misses < p.max_consecutive_misses) {
      tracker.reset(current, accepted_picture.get(), orientation, p.fast);
      continue;
    }
    // On this path finish is called here and again after the loop, so a tracker has to accept two
    // calls.
    tracker.finish();
    // Names the picture of the final miss, not the first one of the streak.
    lost = frame;
    break;
  }
  // Adds the last accepted pose when sampling passed over it, so the keyframes reach the end of
  // the tracked part unless the capacity is used up.
  if (last_accepted > keyframes.last_frame() && keyframes.has_room()) keyframes.append(last_accepted, current);
  tracker.finish();
  // After a stop that the run itself asked for, the decoder's failure state is not consulted and
  // the partial result stands.
  if (!cancelled && !hit_limit) {
    if (auto failure = frames.failure()) return tracker_failure_json("video decoding failed: " + *failure);
  }
  const bool ended_early = cancelled || hit_limit || lost.has_value();
  // The ordered JSON type writes keys in the order given here, which keeps the text identical for
  // identical runs.
  Json document = {
      {"ok", true},
      {"cancelled", cancelled},
      {"completed", !ended_early},
      {"endedEarly", ended_early},
      {"hitFrameLimit", hit_limit},
      {"sourceWidth", std::llround(shown_width)},
      {"sourceHeight", std::llround(shown_height)},
      {"sourceFps", p.source_fps},
      {"startFrame", p.start_frame},
      {"requestedEndFrame", p.end_frame},
      {"lastTrackedSourceFrame", last_accepted},
      {"decodedFrames", decoded},
      {"trackedFrames", tracked},
      {"keyframes", std::move(keyframes.frames_)},
      {"confidenceByKeyframe", std::move(keyframes.confidences_)},
      {"reacquisitionFrames", std::move(reacquired)},
      {"lostAtSourceFrame", lost ? Json(*lost) : Json(nullptr)},
  };
  try {
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& error) {
    return tracker_failure_json("JSON serialization failed: " + std::string(error.what()));
  }
}

}  // namespace fw::native::mask_tracker

extern "C" char* fw_track_media_mask_json(const char* request, fw_mask_tracker_is_cancelled_fn is_cancelled,
                                          fw_mask_tracker_progress_fn progress, void* context) {
  using namespace fw::native::mask_tracker;
  std::string text;
  // The tracker never logs: broken files would otherwise leave FFmpeg's complaints on stderr.
  const fw::native::av::ThreadLogSilence quiet;
  try {
    // The parts live for this one call, so no tracker state carries over to the next.
    FfmpegMediaOpener opener;
    FlowPoseTracker tracker;
    ContourRectangleDetector detector;
    text = without_opencv_threads(
        [&] { return run_tracker(request, is_cancelled, progress, context, {&opener, &tracker, &detector}); });
  } catch (const std::bad_alloc&) {
    // This handler has to precede the general one, since bad_alloc is itself a std::exception. The
    // fixed text avoids building a JSON document after memory ran out.
    text = R"({"ok":false,"error":"out of memory"})";
  } catch (const std::exception& error) {
    text = tracker_failure_json(error.what());
  }
  // If the full text cannot be copied, a much shorter failure text is tried; the caller gets null
  // when that fails too.
  if (char* out = copy_text(text)) return out;
  return copy_text(R"({"ok":false,"error":"out of memory"})");
}

// Counterpart of the malloc in copy_text; a null pointer is accepted, as free ignores it.
extern "C" void fw_free_media_mask_tracker_json(char* json) { std::free(json); }
