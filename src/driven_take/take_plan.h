// The checks a take passes before anything is posted or recorded: the step list, the application
// that receives keys, and what the recording captures. Each failure is a text an agent can act on.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/agent_sources.h"
#include "capture/capture_types.h"
#include "capture/displays.h"
#include "driven_take/take_args.h"
#include "recording/recording_options.h"

namespace fw::driven_take {

struct KeyboardTarget {
  std::string app_name;
  std::int32_t pid = 0;
  friend bool operator==(const KeyboardTarget&, const KeyboardTarget&) = default;
};

struct TakeCapture {
  double backing_scale = 1.0;
  std::string label;
  friend bool operator==(const TakeCapture&, const TakeCapture&) = default;
};

// What the resolutions read from the machine; the defaults are the live display and window lists.
struct TakeSources {
  std::function<std::vector<capture::DisplayInfo>()> displays = [] { return capture::list_displays(); };
  std::function<std::expected<std::vector<capture::CaptureTarget>, std::string>()> windows = [] {
    return capture::list_shareable_windows();
  };
  std::function<capture::WindowScales(const std::vector<capture::CaptureTarget>&)> scales =
      capture::window_point_pixel_scales;
};

// The shortest decimal text that reads back as the same double: 100.0 is "100", 100.5 "100.5".
std::string shortest_decimal(double value);

// The first fault of a non-empty step list, in list order; none when every step is well formed.
std::optional<std::string> validate_take_steps(const std::vector<DrivenTakeStep>& steps);

// The window keyboard steps must reach: none without key or type steps, else inputTargetId, else the
// recording's targetId; refused when neither is given.
std::expected<std::optional<std::uint32_t>, std::string> require_keyboard_target(
    const std::vector<DrivenTakeStep>& steps, std::optional<std::uint32_t> input_target_id,
    std::optional<std::uint32_t> target_id);

// The owning application of a listed window with a known owner process.
std::expected<std::optional<KeyboardTarget>, std::string> resolve_keyboard_target(
    std::optional<std::uint32_t> window_id, const TakeSources& sources = {});

// The capture's backing scale and its name in messages, from targetId, area, displayIndex or the
// display with the most pixels.
std::expected<TakeCapture, std::string> resolve_take_capture(const recording::AgentRecordingStartArgs& fields,
                                                             const TakeSources& sources = {});

}  // namespace fw::driven_take
