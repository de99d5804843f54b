// One run of the media mask tracker: reading the request, the picture loop that follows the mask
// pose from picture to picture, keyframe sampling and re-acquisition by rectangle detection. The
// pictures, the pose tracker and the rectangle detector come in through the interfaces below.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framewell_media_mask_tracker.h"

namespace fw::native::mask_tracker {

struct Point {
  double x = 0;
  double y = 0;
};

// A pose: corners top-left, top-right, bottom-right, bottom-left in normalised picture coordinates
// (y down), with the confidence its tracker or detector gave.
struct Observation {
  std::array<Point, 4> corners{};
  float confidence = 1.0f;
};

// The pose's axis-aligned box.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  double area() const { return width * height; }
};
Box box_of(const Observation& observation);
// min(|w|, |h|) / max(|w|, |h|); 0 when the larger side is 0.
double box_aspect(const Box& box);

struct Parameters {
  std::string media_path;
  std::int64_t source_fps = 1;
  std::int64_t start_frame = 0;
  std::int64_t end_frame = 0;
  std::array<Point, 4> initial_points{};
  std::int64_t sample_every_frames = 6;
  std::int64_t max_keyframes = 240;
  std::int64_t max_consecutive_misses = 15;
  std::int64_t max_decode_dimension = 960;
  std::int64_t max_decoded_frames = 14400;
  float minimum_confidence = 0.3f;
  bool fast = false;
  bool allow_reacquisition = false;
};

// Reads and checks the request text and normalises its parameters; the error is the failure text.
std::expected<Parameters, std::string> read_tracker_request(const char* request);
// The threshold rule: finite and above 0 clamps to 0.05..0.95, anything else is 0.3.
float normalise_confidence(float value);

// The track's geometry: natural size and the rotation part of its display transform.
struct TrackGeometry {
  double width = 0, height = 0;
  double a = 1, b = 0, c = 0, d = 1;
};
// Displayed size (|w·a + h·c|, |w·b + h·d|).
std::pair<double, double> oriented_size(const TrackGeometry& track);
// Orientation code of the pictures: 6 right, 8 left, 3 down, 1 up.
int picture_orientation(const TrackGeometry& track);
// Decoded picture size, unrotated, longer side at most `max_dimension`, sides at least 2.
std::pair<int, int> decode_size(const TrackGeometry& track, std::int64_t max_dimension);

// A time range at timescale 60000, one frame beyond each end of the requested frames.
struct TimeRange {
  static constexpr std::int64_t kTimescale = 60000;
  std::int64_t start = 0;
  std::int64_t duration = 0;
};
TimeRange decode_range(std::int64_t start_frame, std::int64_t end_frame, std::int64_t fps);

// A decoded picture, BGRA.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
};

struct Sample {
  double seconds = 0;                      // presentation time
  std::shared_ptr<const Picture> picture;  // null for a sample without an image
};

// The decoder over the range of one video track.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual bool reading() const = 0;
  // The next sample, or none at the end.
  virtual std::optional<Sample> next() = 0;
  virtual void cancel() = 0;
  // The decoding error's description once reading has failed.
  virtual std::optional<std::string> failure() const = 0;
};

struct DecodePlan {
  int width = 0;
  int height = 0;
  TimeRange range;
};

class MediaOpener {
 public:
  virtual ~MediaOpener() = default;
  // The first video track's geometry, or the failure text.
  virtual std::expected<TrackGeometry, std::string> probe(const std::string& path) = 0;
  virtual std::expected<std::unique_ptr<FrameSource>, std::string> open(const std::string& path,
                                                                        const DecodePlan& plan) = 0;
};

// Follows one pose across pictures, keeping state between calls until `reset`.
class PoseTracker {
 public:
  virtual ~PoseTracker() = default;
  // Starts afresh from `seed`, the pose in `seed_picture` (none before the start picture).
  virtual void reset(const Observation& seed, const Picture* seed_picture, int orientation, bool fast) = 0;
  // The pose in `picture` given the current one; none when tracking failed.
  virtual std::optional<Observation> track(const Picture& picture, int orientation, const Observation& current) = 0;
  // Marks the last picture of the sequence.
  virtual void finish() = 0;
};

struct DetectionSettings {
  int maximum_observations = 12;
  float minimum_confidence = 0.195f;
  float minimum_size = 0.05f;
  float minimum_aspect_ratio = 0.15f;
  float maximum_aspect_ratio = 1.0f;
  float quadrature_tolerance = 45.0f;
};

class RectangleDetector {
 public:
  virtual ~RectangleDetector() = default;
  // The rectangles found, in the detector's order; none on failure.
  virtual std::vector<Observation> detect(const Picture& picture, int orientation, const DetectionSettings& settings) = 0;
};

struct TrackerParts {
  MediaOpener* opener = nullptr;
  PoseTracker* tracker = nullptr;
  RectangleDetector* detector = nullptr;
};

// The best detected rectangle near `seed` and like `reference`, or none.
std::optional<Observation> reacquire_rectangle(RectangleDetector& detector, const Picture& picture, int orientation,
                                               const Observation& seed, const Observation& reference,
                                               float minimum_confidence);

// The failure document's text; "native mask tracking failed" for an empty `error`.
std::string tracker_failure_json(const std::string& error);

// One whole run; answers the result or failure document.
std::string run_tracker(const char* request, fw_mask_tracker_is_cancelled_fn is_cancelled,
                        fw_mask_tracker_progress_fn progress, void* context, const TrackerParts& parts);

}  // namespace fw::native::mask_tracker
