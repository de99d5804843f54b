// Shaping and timing of authored pointer paths: the natural hand-like curve from a table of recorded
// motions, the automatic duration, and the schedule of one sample every 8 ms. Pure; any thread.
// Coordinates are capture points; durations and offsets are ms.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "pointer_choreography/pointer_points.h"

namespace fw::pointer_choreography {

inline constexpr std::uint64_t kPointerSampleStepMs = 8;
inline constexpr std::uint64_t kMinPathDurationMs = 140, kMaxPathDurationMs = 5000;
inline constexpr std::size_t kMinPlanPoints = 2, kMaxPlanPoints = 256;

struct PointerPathPlan {
  std::optional<int> fixture_row;                   // 0..2, only for a natural two-point curve
  std::vector<Point> points;                        // first = start, last = end
  std::optional<std::vector<double>> time_fractions;  // one per point, exactly when `fixture_row` is set
};

struct TimedPointerSample {
  double x = 0, y = 0;
  std::uint64_t offset_ms = 0;  // from the start of the motion
};

// One row of recorded hand motion: entry k holds (progress, sideways offset) at time k/10, both as
// fractions of the start-to-end distance.
struct FixtureEntry {
  double progress = 0, offset = 0;
};
using FixtureRow = std::array<FixtureEntry, 11>;
extern const std::array<FixtureRow, 3> POINTER_FIXTURE_TEMPLATES;

// The row of a start and end point, from an FNV-1a hash of their quarter-point coordinates.
int select_fixture_row(Point start, Point end);
// The eleven points of `row` from `start` to `end`, bent by `bend` (0..1) to side `side` (+1 or -1).
std::array<Point, 11> natural_curve_points(int row, Point start, Point end, double side, double bend);
// The point at `fraction` (clamped to 0..1) of the polyline's length; `lengths` are its segment lengths.
Point point_at_path_fraction(const std::vector<Point>& points, const std::vector<double>& lengths, double total,
                             double fraction);
bool fractions_strictly_increasing(const std::vector<double>& fractions);

// `width` and `height` are the capture's size. Never fails.
PointerPathPlan build_pointer_path(const std::vector<Point>& points, PointerPathShape shape, double width,
                                   double height);
// `given` unchanged, else 160..1800 ms from the plan's length against the capture's diagonal.
std::uint64_t automatic_pointer_duration_ms(std::optional<std::uint64_t> given, const std::vector<Point>& points,
                                            double width, double height);
// ceil(D / 8) + 1 samples from the first point at 0 to the last at `duration_ms`, or the refusal text.
std::expected<std::vector<TimedPointerSample>, std::string> schedule_pointer_path(const PointerPathPlan& plan,
                                                                                  std::uint64_t duration_ms,
                                                                                  PointerEasing easing);

// Half away from zero, then to i64 with saturation (NaN gives 0).
std::int64_t round_to_i64(double value);

}  // namespace fw::pointer_choreography
