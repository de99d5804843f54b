// The pointer choreography compiler: checks a planned list of gestures against the continuity,
// movement, route and timing rules and turns it into a timed plan. Pure; any thread, no lock held.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "pointer_choreography/pointer_path_shape.h"

namespace fw::pointer_choreography {

inline constexpr std::size_t kMaxChoreographyGestures = 500;
inline constexpr std::uint64_t kMaxChoreographyMs = 1'200'000;

struct CompiledPointerGesture {
  std::string id;
  std::vector<TimedPointerSample> samples;  // offsets 0..duration_ms, every 8 ms
  std::uint64_t at_ms = 0;                  // after the choreography's start
  std::uint64_t duration_ms = 0;
  std::uint64_t lead_in_ms = 0;
  std::uint64_t settle_before_click_ms = 0;
  std::uint64_t click_hold_ms = 0;
  std::uint64_t pause_after_ms = 0;
  double end_x = 0, end_y = 0;  // capture points
  bool click_at_end = false;
  bool drag_from_start = false;
};

// `previous_endpoint` is the take's last authored sample in capture points, when there is one.
std::expected<std::vector<CompiledPointerGesture>, std::string> compile_pointer_choreography(
    const std::vector<agent_bridge::AgentPointerChoreographyGestureArgs>& gestures, PointerCoordinateSpace space,
    const CaptureSpace& capture, std::optional<Point> previous_endpoint);

}  // namespace fw::pointer_choreography
