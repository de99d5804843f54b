/*
 * Turns a few pointer waypoints into a list of timed positions. build_pointer_path first settles
 * the geometry: points kept as given, corners rounded, or a two-point move bent along a template
 * so that it stays inside the capture. The resulting points can feed
 * automatic_pointer_duration_ms, and schedule_pointer_path then checks plan and duration and
 * samples the path at a fixed step. The functions keep no state between calls; they share only the
 * constant template table, whose row is picked by hashing the end points, so equal input gives
 * equal motion.
 */
#include "pointer_choreography/pointer_path_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace fw::pointer_choreography {

const std::array<FixtureRow, 3> POINTER_FIXTURE_TEMPLATES = {{
    {{{0.0, 0.0}, {0.4298, -0.0051}, {0.7744, -0.0347}, {0.8578, -0.0296}, {0.9214, -0.0438}, {0.9484, -0.0476},
      {0.9705, -0.0402}, {0.993, -0.0253}, {1.002, -0.01}, {1.0024, -0.0044}, {1.0, 0.0}}},
    {{{0.0, 0.0}, {0.0665, 0.0177}, {0.3347, 0.0656}, {0.538, 0.0836}, {0.6686, 0.0825}, {0.7819, 0.0755},
      {0.8595, 0.0543}, {0.9145, 0.0281}, {0.9591, 0.0088}, {0.9992, -0.0017}, {1.0, 0.0}}},
    {{{0.0, 0.0}, {0.0609, -0.0068}, {0.1751, 0.0239}, {0.2868, 0.0514}, {0.4471, 0.0485}, {0.6678, 0.0125},
      {0.7796, -0.0118}, {0.8671, -0.0207}, {0.9181, -0.0118}, {0.9812, -0.0048}, {1.0, 0.0}}},
}};

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Tried in this order, so the strongest bend that fits wins. The closing 0 gives a straight line.
constexpr double kBends[] = {1, 0.75, 0.5, 0.25, 0};

// Dividing gives exactly 1.0 for k = 10, which the scheduler's check on the last time fraction
// relies on; adding up 0.1 would drift.
double time_fraction(int k) { return k / 10.0; }

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Yields one length per segment, so the result is one shorter than the points; with fewer than two
// points it is empty and the total is 0.
std::vector<double> segment_lengths(const std::vector<Point>& points, double& total) {
  std::vector<double> lengths;
  total = 0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    lengths.push_back(std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y));
    total += lengths.back();
  }
  return lengths;
}

bool fits(const std::array<Point, 11>& curve, double w, double h) {
  return std::all_of(curve.begin(), curve.end(),
                     [&](const Point& p) { return p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h; });
}

// Smallest distance from the nine inner points to a capture edge. The end points are left out
// because both candidate sides share them, and one near an edge would hide the difference.
double margin(const std::array<Point, 11>& curve, double w, double h) {
  double m = std::numeric_limits<double>::infinity();
  for (int k = 1; k <= 9; ++k) {
    const Point& p = curve[k];
    m = std::min(m, std::min(std::min(p.x, p.y), std::min(w - p.x, h - p.y)));
  }
  return m;
}

// Replaces each segment by its points at one quarter and three quarters and keeps both ends, so n
// points become 2n. A segment from 0 to 100 contributes 25 and 75. The input must not be empty.
std::vector<Point> cut_corners(const std::vector<Point>& points) {
  std::vector<Point> out;
  out.reserve(points.size() * 2);
  out.push_back(points.front());
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Point a = points[i], b = points[i + 1];
    out.push_back({0.75 * a.x + 0.25 * b.x, 0.75 * a.y + 0.25 * b.y});
    out.push_back({0.25 * a.x + 0.75 * b.x, 0.25 * a.y + 0.75 * b.y});
  }
  out.push_back(points.back());
  return out;
}

std::uint64_t rounded_ms(double value) {
  // A negative value would wrap to a huge duration when cast to unsigned, so it becomes 0.
  const std::int64_t r = round_to_i64(value);
  return r < 0 ? 0 : static_cast<std::uint64_t>(r);
}

}  // namespace

std::int64_t round_to_i64(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // The limit is 2^63 because the largest int64 has no exact double. Casting an out-of-range
  // double is undefined, so both ends saturate before the cast.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Coordinates are rounded to quarter pixels before hashing, so 10.0 and 10.1 both count as 40 and
// tiny jitter often keeps the same row. Order matters: the reverse move may get another row.
int select_fixture_row(Point start, Point end) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (double v : {start.x, start.y, end.x, end.y}) {
    h ^= static_cast<std::uint64_t>(round_to_i64(4 * v));
    h *= 0x100000001b3ull;
  }
  return static_cast<int>(h % 3);
}

std::array<Point, 11> natural_curve_points(int row, Point start, Point end, double side, double bend) {
  const FixtureRow& entries = POINTER_FIXTURE_TEMPLATES[static_cast<std::size_t>(row)];
  const double dx = end.x - start.x, dy = end.y - start.y;
  std::array<Point, 11> out;
  out[0] = start;
  out[10] = end;
  for (int k = 1; k <= 9; ++k) {
    const double t = time_fraction(k);
    // Blends even progress with the template's. For row 0 from (0, 0) to (100, 0), side 1 and bend
    // 1, k = 1 gives w = 0.4298 and a = -0.0051, hence the point (42.98, 0.51). With bend 0 the
    // points are evenly spaced on the line.
    const double w = t + bend * (entries[k].progress - t);
    const double a = entries[k].offset * side * bend;
    out[k] = {start.x + w * dx + a * dy, start.y + w * dy - a * dx};
  }
  return out;
}

Point point_at_path_fraction(const std::vector<Point>& points, const std::vector<double>& lengths, double total,
                             double fraction) {
  // A path without length has no direction to interpolate along, so it stays at its first point.
  if (total <= kEpsilon || lengths.empty()) return points.front();
  const double target = total * clamp01(fraction);
  const std::size_t last = lengths.size() - 1;
  double acc = 0;
  std::size_t i = 0;
  while (i != last && target > acc + lengths[i]) acc += lengths[i++];
  while (lengths[i] <= kEpsilon && i != last) acc += lengths[i++];
  // With lengths 30 and 70 and fraction 0.5, the target 50 falls in the second segment and f is 20
  // / 70. The loops above stop at the last segment, which keeps i + 1 a valid point, and an empty
  // last segment yields its start instead of dividing by zero.
  const double f = lengths[i] <= kEpsilon ? 0.0 : clamp01((target - acc) / lengths[i]);
  const Point a = points[i], b = points[i + 1];
  return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
}

bool fractions_strictly_increasing(const std::vector<double>& fractions) {
  for (std::size_t i = 1; i < fractions.size(); ++i) {
    // Written as a negated comparison so that NaN is rejected along with equal neighbours.
    if (!(fractions[i] > fractions[i - 1])) return false;
  }
  return true;
}

PointerPathPlan build_pointer_path(const std::vector<Point>& points, PointerPathShape shape, double width,
                                   double height) {
  PointerPathPlan plan;
  // Short input passes through unchanged; the point count is checked later, in
  // schedule_pointer_path.
  if (shape == PointerPathShape::Direct || points.size() < 2) {
    plan.points = points;
    return plan;
  }
  if (points.size() > 2) {
    // Two passes turn 3 points into 12. No row or time fractions are set, so natural easing has to
    // borrow its pace from a template when sampling.
    plan.points = cut_corners(cut_corners(points));
    return plan;
  }
  const Point start = points.front(), end = points.back();
  const int row = select_fixture_row(start, end);
  std::optional<std::array<Point, 11>> chosen;
  for (double bend : kBends) {
    const auto a = natural_curve_points(row, start, end, 1, bend);
    const auto b = natural_curve_points(row, start, end, -1, bend);
    const bool a_fits = fits(a, width, height), b_fits = fits(b, width, height);
    if (a_fits && b_fits) {
      // When both sides fit, the one further from the edges wins, and a tie goes to the first,
      // which keeps the choice repeatable.
      chosen = margin(a, width, height) >= margin(b, width, height) ? a : b;
    } else if (a_fits) {
      chosen = a;
    } else if (b_fits) {
      chosen = b;
    }
    if (chosen) break;
  }
  // Reached when an end point itself lies outside the capture, since then no bend can fit. The
  // inner points of the straight line are clamped, but the ends stay as given.
  if (!chosen) {
    chosen = natural_curve_points(row, start, end, 1, 0);
    for (int k = 1; k <= 9; ++k) {
      (*chosen)[k].x = std::clamp((*chosen)[k].x, 0.0, width);
      (*chosen)[k].y = std::clamp((*chosen)[k].y, 0.0, height);
    }
  }
  // Row and time fractions must be set together; the scheduler refuses a plan that has only one of
  // them.
  plan.fixture_row = row;
  plan.points.assign(chosen->begin(), chosen->end());
  std::vector<double> fractions;
  for (int k = 0; k <= 10; ++k) fractions.push_back(time_fraction(k));
  plan.time_fractions = std::move(fractions);
  return plan;
}

std::uint64_t automatic_pointer_duration_ms(std::optional<std::uint64_t> given, const std::vector<Point>& points,
                                            double width, double height) {
  if (given) return *given;
  double length = 0;
  (void)segment_lengths(points, length);
  // Length is measured against the capture diagonal, so the same relative move takes equally long
  // at any size. The lower limit of 1 avoids dividing by zero.
  const double r = length / std::max(std::hypot(width, height), 1.0);
  if (r < 0.03) {
    const double s = clamp01(r / 0.03);
    // Rises smoothly from 160 to 450 ms, where the longer branch takes over without a jump. Half
    // way, at r = 0.015, it gives 160 + 290 * 0.5 = 305.
    return rounded_ms(160 + 290 * s * s * (3 - 2 * s));
  }
  // A move of 0.45 diagonals takes 1000 ms; anything below about 0.2 stays at 450 and anything
  // above 0.81 at 1800.
  return std::clamp<std::uint64_t>(rounded_ms(r / 0.45 * 1000), 450, 1800);
}

std::expected<std::vector<TimedPointerSample>, std::string> schedule_pointer_path(const PointerPathPlan& plan,
                                                                                  std::uint64_t duration_ms,
                                                                                  PointerEasing easing) {
  const auto& points = plan.points;
  const std::size_t n = points.size();
  if (n < kMinPlanPoints || n > kMaxPlanPoints)
    return std::unexpected(fmt::format("pointer path must contain {}..={} points", kMinPlanPoints, kMaxPlanPoints));
  if (duration_ms < kMinPathDurationMs || duration_ms > kMaxPathDurationMs) {
    return std::unexpected(
        fmt::format("pointer path durationMs must be between {} and {}", kMinPathDurationMs, kMaxPathDurationMs));
  }
  for (const auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::unexpected("pointer path points must be finite numbers");
  }
  const bool row_ok = !plan.fixture_row || (*plan.fixture_row >= 0 && *plan.fixture_row <= 2);
  if (!row_ok || plan.fixture_row.has_value() != plan.time_fractions.has_value())
    return std::unexpected("timed pointer paths must identify a fixture template");
  if (plan.time_fractions) {
    const auto& f = *plan.time_fractions;
    const bool in_range = std::all_of(f.begin(), f.end(), [](double v) { return v >= 0 && v <= 1; });
    if (f.size() != n || !in_range || !fractions_strictly_increasing(f) || f.front() != 0 || f.back() != 1)
      return std::unexpected("pointer path time fractions must increase from 0 to 1");
  }

  double total = 0;
  const std::vector<double> lengths = segment_lengths(points, total);
  const double d = static_cast<double>(duration_ms);

  // Maps a share of the duration to a position. Linear and ease-in-out work on arc length, while
  // natural easing follows the template's timing.
  const auto at = [&](double s) -> Point {
    switch (easing) {
      case PointerEasing::Linear:
        return point_at_path_fraction(points, lengths, total, s);
      case PointerEasing::EaseInOut:
        return point_at_path_fraction(points, lengths, total, s * s * (3 - 2 * s));
      case PointerEasing::Natural:
        break;
    }
    const double s1 = std::min(s, 1.0);
    if (plan.time_fractions) {
      const auto& f = *plan.time_fractions;
      // Finds the first segment whose end time reaches s1. At s1 = 0.25 with tenths, i is 2 and t
      // is 0.5. Pace comes from the spacing of the points, so longer segments are crossed faster.
      std::size_t i = n - 1;
      for (std::size_t c = 0; c + 1 < n; ++c) {
        if (s1 <= f[c + 1]) {
          i = c;
          break;
        }
      }
      const std::size_t j = std::min(i + 1, n - 1);
      const double t = clamp01((s1 - f[i]) / std::max(f[j] - f[i], kEpsilon));
      return {points[i].x + t * (points[j].x - points[i].x), points[i].y + t * (points[j].y - points[i].y)};
    }
    // Without time fractions only the template's pace is used: the share of its own arc length
    // covered by s1 becomes the share covered on this path.
    const FixtureRow& row =
        POINTER_FIXTURE_TEMPLATES[static_cast<std::size_t>(select_fixture_row(points.front(), points.back()))];
    std::vector<Point> reference(11);
    for (int k = 1; k <= 9; ++k) reference[k] = {row[k].progress, row[k].offset};
    reference[10] = {1, 0};
    double span = 0;
    const std::vector<double> ref_lengths = segment_lengths(reference, span);
    int k = 0;
    // Counts the tenths strictly below s1, so k is at most 9 and both k + 1 and ref_lengths[k]
    // stay in range.
    for (int m = 1; m <= 9; ++m) k += s1 > time_fraction(m) ? 1 : 0;
    const double tk = time_fraction(k), tk1 = time_fraction(k + 1);
    const double f = clamp01((s1 - tk) / std::max(tk1 - tk, kEpsilon));
    double before = 0;
    for (int m = 0; m < k; ++m) before += ref_lengths[m];
    return point_at_path_fraction(points, lengths, total, clamp01((before + f * ref_lengths[k]) / std::max(span, kEpsilon)));
  };

  std::vector<TimedPointerSample> samples;
  samples.reserve(duration_ms / kPointerSampleStepMs + 2);
  // Stops short of the duration so that the end is added once, even when the duration is a
  // multiple of the step.
  for (std::uint64_t z = 0; z < duration_ms; z += kPointerSampleStepMs) {
    const Point p = z == 0 ? points.front() : at(static_cast<double>(z) / d);
    samples.push_back({p.x, p.y, z});
  }
  // Uses the last point directly, so the path ends exactly there whatever rounding the easing
  // brings.
  samples.push_back({points.back().x, points.back().y, duration_ms});
  return samples;
}

}  // namespace fw::pointer_choreography
