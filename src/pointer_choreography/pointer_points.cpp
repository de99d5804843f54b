/*
 * Turns pointer coordinates given in capture, screen or normalized space into capture points, and
 * gives the wire names of the pointer enums. A single point is checked for finite values,
 * converted according to its space, then held against the capture's bounds, so all three spaces
 * end in the same final test. The list version runs each point through that path in order and
 * returns no partial result. No state is kept between calls.
 */
#include "pointer_choreography/pointer_points.h"

#include <cmath>

#include <fmt/format.h>

namespace fw::pointer_choreography {

std::expected<Point, std::string> resolve_pointer_point(PointerCoordinateSpace space, const CaptureSpace& capture,
                                                        double x, double y) {
  // This has to come first: comparisons with NaN are false, so a NaN would slip past the bounds
  // test below.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::unexpected("pointer x/y must be finite numbers");
  Point p{x, y};
  switch (space) {
    case PointerCoordinateSpace::Capture:
      break;
    case PointerCoordinateSpace::Screen:
      // With the capture's origin at (100, 50), screen point (300, 250) becomes (200, 200).
      p = {x - capture.x, y - capture.y};
      break;
    case PointerCoordinateSpace::Normalized:
      // Tested before scaling, so the refusal speaks of the caller's own 0..1 range rather than of
      // capture points.
      if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1))
        return std::unexpected("normalized pointer x/y must be between 0 and 1");
      p = {x * capture.width, y * capture.height};
      break;
  }
  // The edges are accepted, so normalized (1, 1) resolves to the bottom-right corner (width,
  // height).
  if (p.x < 0 || p.y < 0 || p.x > capture.width || p.y > capture.height) {
    return std::unexpected(fmt::format("pointer resolves outside the active capture: ({:.1f}, {:.1f}) is not within "
                                       "0..{:.1f} x 0..{:.1f}",
                                       p.x, p.y, capture.width, capture.height));
  }
  return p;
}

std::expected<std::vector<Point>, std::string> resolve_pointer_points(const std::vector<AgentPointerPoint>& points,
                                                                      PointerCoordinateSpace space,
                                                                      const CaptureSpace& capture) {
  std::vector<Point> resolved;
  resolved.reserve(points.size());
  for (const auto& point : points) {
    auto p = resolve_pointer_point(space, capture, point.x, point.y);
    if (!p) return std::unexpected(std::move(p.error()));
    resolved.push_back(*p);
  }
  return resolved;
}

std::string_view pointer_coordinate_space_name(PointerCoordinateSpace space) {
  switch (space) {
    case PointerCoordinateSpace::Capture: return "capture";
    case PointerCoordinateSpace::Screen: return "screen";
    case PointerCoordinateSpace::Normalized: return "normalized";
  }
  // Reached only for a value outside the listed enumerators; with no default case, compilers can
  // warn when a new enumerator is not handled.
  return "capture";
}

std::string_view pointer_event_type_name(PointerEventType type) {
  switch (type) {
    case PointerEventType::Position: return "position";
    case PointerEventType::MouseDown: return "mouseDown";
    case PointerEventType::MouseUp: return "mouseUp";
    case PointerEventType::Click: return "click";
  }
  return "position";
}

std::string_view pointer_easing_name(PointerEasing easing) {
  switch (easing) {
    case PointerEasing::Linear: return "linear";
    case PointerEasing::EaseInOut: return "easeInOut";
    case PointerEasing::Natural: return "natural";
  }
  return "natural";
}

std::string_view pointer_path_shape_name(PointerPathShape shape) {
  return shape == PointerPathShape::Direct ? "direct" : "natural";
}

}  // namespace fw::pointer_choreography
