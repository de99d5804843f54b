// Resolution of an agent's pointer points into the capture coordinate space of the running take, and
// the names the replies use. Pure; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "agent_bridge/argument_records.h"
#include "recording/active_recording.h"

namespace fw::pointer_choreography {

using agent_bridge::AgentPointerPoint;
using agent_bridge::PointerCoordinateSpace;
using agent_bridge::PointerEasing;
using agent_bridge::PointerEventType;
using agent_bridge::PointerPathShape;
using recording::CaptureSpace;
using recording::Point;

// (x, y) read in `space` to capture points, inside 0..width by 0..height (edges included), or the
// refusal text.
std::expected<Point, std::string> resolve_pointer_point(PointerCoordinateSpace space, const CaptureSpace& capture,
                                                        double x, double y);
// Every point in order; the first refusal ends it.
std::expected<std::vector<Point>, std::string> resolve_pointer_points(const std::vector<AgentPointerPoint>& points,
                                                                      PointerCoordinateSpace space,
                                                                      const CaptureSpace& capture);

std::string_view pointer_coordinate_space_name(PointerCoordinateSpace space);  // "capture", …
std::string_view pointer_event_type_name(PointerEventType type);               // "position", …
std::string_view pointer_easing_name(PointerEasing easing);                    // "linear", …
std::string_view pointer_path_shape_name(PointerPathShape shape);              // "natural", "direct"

}  // namespace fw::pointer_choreography
