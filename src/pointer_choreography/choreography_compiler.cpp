/*
 * Turns a list of planned pointer gestures into timed sample plans, or returns the text of the
 * first rule that a gesture breaks. Gestures are handled in order, and each is checked for its own
 * limits, then against the path so far, then against the timeline. The end point and end time of
 * one gesture become the reference for the next, so a gesture cannot be judged apart from those
 * before it. Samples are built inside the same pass, and a refusal discards the gestures already
 * compiled.
 */
#include "pointer_choreography/choreography_compiler.h"

#include <cmath>
#include <limits>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "common/utf8.h"

namespace fw::pointer_choreography {
namespace {

constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMinGesturePoints = 2, kMaxGesturePoints = 64;
constexpr std::uint64_t kMaxTimingMs = 2000;
constexpr std::uint64_t kMaxIdleMs = 3000;
constexpr std::size_t kMinReason = 8, kMaxReason = 240;
// The first two are distances in capture points, the third is a ratio of path length to
// straight-line length.
constexpr double kContinuity = 0.5, kMeaningful = 3.0, kRouteFactor = 1.8;
constexpr std::uint64_t kMaxMs = std::numeric_limits<std::uint64_t>::max();

// Saturating sum: comparing `a` with the room left above `b` avoids doing the addition that would
// wrap.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMaxMs - b ? kMaxMs : a + b; }

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Plain range tests do not depend on the locale and reject each byte of a non-ASCII letter, so an
// id such as "é1" fails.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Punctuation is allowed only between alphanumeric ends: "step.2:b_c" passes, "-a" and "a-" do
// not. The empty check has to come first because front() and back() need at least one character.
bool is_stable_identifier(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  if (!is_ascii_alnum(id.front()) || !is_ascii_alnum(id.back())) return false;
  for (char c : id) {
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != ':' && c != '_') return false;
  }
  return true;
}

// Scalar values of `text` after trimming Unicode white space at both ends. Texts reach here from
// JSON, so they are well-formed.
std::size_t trimmed_length(std::string_view text) {
  std::vector<char32_t> scalars;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = utf8::decode_at(text, at);
    if (!decoded) {
      // A malformed sequence counts as one character, and stepping over the bytes it consumed
      // keeps the loop moving forward.
      scalars.push_back(U'\uFFFD');
      at += utf8::sequence_at(text, at).consumed;
      continue;
    }
    scalars.push_back(decoded->first);
    at += decoded->second;
  }
  std::size_t begin = 0, end = scalars.size();
  while (begin < end && utf8::is_unicode_space(scalars[begin])) ++begin;
  while (end > begin && utf8::is_unicode_space(scalars[end - 1])) --end;
  // Both trims stop where they meet, so a text of nothing but white space gives 0 and falls under
  // the minimum.
  return end - begin;
}

}  // namespace

// Callers see just one error, so the order of the checks is part of the behaviour. Later checks
// also lean on earlier ones: the resolved points need the point count, and the idle gap needs the
// overlap check.
std::expected<std::vector<CompiledPointerGesture>, std::string> compile_pointer_choreography(
    const std::vector<agent_bridge::AgentPointerChoreographyGestureArgs>& gestures, PointerCoordinateSpace space,
    const CaptureSpace& capture, std::optional<Point> previous_endpoint) {
  using Error = std::unexpected<std::string>;
  if (gestures.empty() || gestures.size() > kMaxChoreographyGestures)
    return Error(fmt::format("pointer choreography must contain 1..={} gestures", kMaxChoreographyGestures));

  std::set<std::string> seen;
  // Holds the start of the first gesture and then the end of each accepted gesture, so after n
  // gestures there are n + 1 anchors.
  std::vector<Point> anchors;
  std::optional<Point> previous = previous_endpoint;
  std::uint64_t previous_end = 0;
  std::vector<CompiledPointerGesture> out;
  out.reserve(gestures.size());

  for (std::size_t i = 0; i < gestures.size(); ++i) {
    const auto& g = gestures[i];
    const std::string label = fmt::format("gestures[{}]", i);

    if (!is_stable_identifier(g.id)) return Error(label + ".id must be a stable identifier");
    if (seen.contains(g.id)) return Error("duplicate pointer gesture id: " + g.id);
    if (g.points.size() < kMinGesturePoints || g.points.size() > kMaxGesturePoints)
      return Error(fmt::format("{}.points must contain {}..={} points", label, kMinGesturePoints, kMaxGesturePoints));
    if (g.duration_ms < kMinPathDurationMs || g.duration_ms > kMaxPathDurationMs)
      return Error(fmt::format("{}.durationMs must be between {} and {}", label, kMinPathDurationMs, kMaxPathDurationMs));
    const std::pair<const char*, std::uint64_t> timings[] = {{"leadInMs", g.lead_in_ms},
                                                             {"settleBeforeClickMs", g.settle_before_click_ms},
                                                             {"clickHoldMs", g.click_hold_ms},
                                                             {"pauseAfterMs", g.pause_after_ms}};
    // Table order decides which key is named when several are out of range: with clickHoldMs and
    // pauseAfterMs both at 2001, clickHoldMs is reported.
    for (const auto& [key, value] : timings) {
      if (value > kMaxTimingMs) return Error(fmt::format("{}.{} must be between 0 and {}", label, key, kMaxTimingMs));
    }
    if (g.click_at_end && g.drag_from_start) return Error(label + " cannot combine clickAtEnd with dragFromStart");
    const std::pair<const char*, const std::optional<std::string>*> reasons[] = {
        {"revisitReason", &g.revisit_reason}, {"routeReason", &g.route_reason}, {"pauseReason", &g.pause_reason}};
    for (const auto& [key, reason] : reasons) {
      // An absent reason is fine at this point, but one that is given must have a valid length
      // even if no rule turns out to need it.
      if (!*reason) continue;
      const std::size_t n = trimmed_length(**reason);
      if (n < kMinReason || n > kMaxReason)
        return Error(fmt::format("{}.{} must explain the intentional exception in {}..={} characters", label, key,
                                 kMinReason, kMaxReason));
    }
    const bool has_revisit = g.revisit_reason.has_value(), has_route = g.route_reason.has_value(),
               has_pause = g.pause_reason.has_value();

    auto points = resolve_pointer_points(g.points, space, capture);
    // The resolver's text goes out as it is, without the gesture label.
    if (!points) return Error(std::move(points.error()));
    const Point first = points->front(), last = points->back();

    // Empty only for a first gesture with no earlier endpoint; that gesture may start anywhere in
    // the capture.
    if (previous) {
      // A gap of exactly 0.5 is accepted; starting at (100, 100.75) after an end at (100, 100) is
      // 0.75 away and is refused.
      if (distance(first, *previous) > kContinuity) {
        return Error(fmt::format("{} breaks cursor continuity: it must start at the previous real endpoint ({:.3f}, {:.3f})",
                                 label, previous->x, previous->y));
      }
      // Compares the new end with the old one, so (100, 100) to (102, 102), about 2.83 points,
      // counts as no movement.
      if (distance(last, *previous) <= kMeaningful && !has_revisit)
        return Error(label + " has no meaningful movement; revisitReason is required only for a real repeated interaction");
    }
    if (anchors.size() >= 2 && !has_revisit) {
      // Stops before the last anchor, which is where this gesture starts and which the movement
      // rule above has dealt with. With anchors (0, 0), (100, 0) and (100, 100), an end at (2, 1)
      // is about 2.24 from the first and is refused.
      for (std::size_t a = 0; a + 1 < anchors.size(); ++a) {
        if (distance(anchors[a], last) <= kMeaningful)
          return Error(label + " returns to an earlier anchor; provide revisitReason only for a real manipulation");
      }
    }
    const double direct = distance(first, last);
    double route = 0;
    for (std::size_t p = 0; p + 1 < points->size(); ++p) route += distance((*points)[p], (*points)[p + 1]);
    // Points (0, 0), (100, 0), (0, 10), (100, 10) give a route of about 300.5 against a limit of
    // 1.8 x 100.5 = 180.9. Gestures that end within 3 points of their start skip the rule, since
    // the ratio means little there.
    if (direct > kMeaningful && route > kRouteFactor * direct && !has_route)
      return Error(label + " contains a loop or hook longer than the direct interaction path");

    const PointerPathPlan plan = build_pointer_path(*points, g.path_shape, capture.width, capture.height);
    auto samples = schedule_pointer_path(plan, g.duration_ms, g.easing);
    if (!samples) return Error(std::move(samples.error()));

    if (g.at_ms < previous_end)
      return Error(fmt::format("{} overlaps the preceding pointer gesture by {}ms", label, previous_end - g.at_ms));
    // The overlap check above has returned for any start before `previous_end`, so this unsigned
    // subtraction cannot wrap. The first gesture has no predecessor and may start at any offset.
    if (i > 0 && g.at_ms - previous_end > kMaxIdleMs && !has_pause)
      return Error(fmt::format("{} leaves more than {}ms idle; provide pauseReason or tighten the track", label, kMaxIdleMs));

    std::uint64_t rest = add(g.lead_in_ms, g.duration_ms);
    // Settle and hold times take up the timeline only when the gesture clicks at its end;
    // otherwise they are carried in the plan without delaying the next gesture.
    if (g.click_at_end) rest = add(rest, add(g.settle_before_click_ms, g.click_hold_ms));
    rest = add(rest, g.pause_after_ms);
    // Tested before the sum, because a wrapped end would look small and pass the maximum below.
    if (g.at_ms > kMaxMs - rest) return Error(label + " schedule overflows");
    const std::uint64_t end = g.at_ms + rest;
    if (end > kMaxChoreographyMs)
      return Error(fmt::format("{} finishes after the {}ms maximum pointer choreography duration", label,
                               kMaxChoreographyMs));

    // Later starts are not added, as they lie within 0.5 of the preceding end, which is already an
    // anchor.
    if (out.empty()) anchors.push_back(first);
    anchors.push_back(last);
    previous = last;
    previous_end = end;
    seen.insert(g.id);
    out.push_back(CompiledPointerGesture{g.id, std::move(*samples), g.at_ms, g.duration_ms, g.lead_in_ms,
                                         g.settle_before_click_ms, g.click_hold_ms, g.pause_after_ms, last.x, last.y,
                                         g.click_at_end, g.drag_from_start});
  }
  return out;
}

}  // namespace fw::pointer_choreography
