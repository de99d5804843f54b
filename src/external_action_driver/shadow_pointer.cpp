/*
 * Plays timed polylines as a chain of short steps, each of which publishes what is due and answers
 * how long to pause. A step compares the wall clock with the current path's due time, turns the
 * elapsed share into a point by arc length and hands it to the ports. Paths run strictly in list
 * order, and after the last one a hold on the monotonic clock ends in clearing the point. The
 * timer chain keeps the playback alive and asks for the next step only after the previous one has
 * returned.
 */
#include "external_action_driver/shadow_pointer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace fw::external_action {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Comparing against the maximum minus `b` keeps the test itself from overflowing.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::optional<ShadowPoint> shadow_point_at(const std::vector<ShadowPoint>& points, double p) {
  if (points.empty()) return std::nullopt;
  if (points.size() == 1) return points.front();
  std::vector<double> lengths;
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    lengths.push_back(std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y));
    total += lengths.back();
  }
  if (total <= kEpsilon) return points.back();
  double remaining = total * p;
  std::size_t segment = 0;
  // Lengths 10 and 30 at p = 0.5 leave 20 to walk: the first segment takes 10, and the other 10 is
  // a third of the second. The bound on `segment` keeps rounding from running past the last
  // segment.
  while (lengths[segment] < remaining && segment + 1 < lengths.size()) {
    remaining -= lengths[segment];
    ++segment;
  }
  const double length = lengths[segment];
  const double f = length <= kEpsilon ? 0.0 : std::clamp(remaining / length, 0.0, 1.0);
  const ShadowPoint& a = points[segment];
  const ShadowPoint& b = points[segment + 1];
  return ShadowPoint{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
}

ShadowPlayback::ShadowPlayback(std::vector<ShadowPath> paths, std::uint64_t generation, std::uint64_t start_epoch_ms,
                               ShadowPorts ports)
    : paths_(std::move(paths)), generation_(generation), start_(start_epoch_ms), ports_(std::move(ports)) {}

bool ShadowPlayback::current() const { return ports_.generation->load() == generation_; }

std::optional<std::chrono::milliseconds> ShadowPlayback::step() {
  using std::chrono::milliseconds;
  while (next_ < paths_.size()) {
    if (!current()) return std::nullopt;
    const ShadowPath& path = paths_[next_];
    const std::uint64_t due = saturating_add(start_, path.at_ms);
    const std::uint64_t now = ports_.wall_ms();
    if (now < due) return std::min(milliseconds(due - now), kShadowFrame);
    // A zero duration counts as finished, which avoids dividing by zero; a late step is capped at
    // the path's end.
    const double p = path.duration_ms == 0
                         ? 1.0
                         : std::min(static_cast<double>(now - due) / static_cast<double>(path.duration_ms), 1.0);
    if (const std::optional<ShadowPoint> point = shadow_point_at(path.points, p)) {
      ports_.set_point(*point);
      ports_.set_pressed(path.drag_from_start);
    }
    // `next_` stays put, so the next step resumes this path; a finished path instead falls through
    // to the next one within the same step.
    if (p < 1.0) return kShadowFrame;
    if (path.drag_from_start) ports_.set_pressed(false);
    ++next_;
  }
  if (!current()) return std::nullopt;
  const auto now = ports_.monotonic();
  // Set once, on the first step after the last path, so later checks do not extend the hold.
  if (!hold_until_) hold_until_ = now + kShadowHold;
  if (now < *hold_until_) return kShadowHoldCheck;
  ports_.set_point(std::nullopt);
  return std::nullopt;
}

void spawn_shadow_pointer_task(std::shared_ptr<ShadowPlayback> playback, ShadowTimer run_after) {
  struct Runner {
    static void go(std::shared_ptr<ShadowPlayback> playback, ShadowTimer run_after) {
      const std::optional<std::chrono::milliseconds> pause = playback->step();
      if (!pause) return;
      // A copy makes the call, because `run_after` itself is moved into the task being passed.
      ShadowTimer timer = run_after;
      timer(*pause, [playback = std::move(playback), run_after = std::move(run_after)]() mutable {
        go(std::move(playback), std::move(run_after));
      });
    }
  };
  // The first step runs from the timer as well, so the command answers before any point is shown.
  ShadowTimer timer = run_after;
  timer(std::chrono::milliseconds(0), [playback = std::move(playback), run_after = std::move(run_after)]() mutable {
    Runner::go(std::move(playback), std::move(run_after));
  });
}

}  // namespace fw::external_action
