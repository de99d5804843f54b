// The result of compiling a track: targets bound to live windows, actions sorted into a schedule
// and the track hash. Plain values owned by the caller (the preflight drops it, a started job keeps
// it for its run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "external_action_driver/external_action_track.h"
#include "capture/capture_types.h"

namespace fw::external_action {

using fw::CaptureArea;
using fw::capture::CaptureTarget;

// One target bound to the window it resolved to, with the window's facts at compile time.
struct ResolvedExternalTarget {
  std::string id;               // the target's id
  std::uint32_t window_id = 0;
  std::int32_t owner_pid = 0;   // at least 1
  std::string app_name;         // as listed, not the expected name
  std::string title;            // as listed
  CaptureArea bounds;           // points; width and height at least 50
};

struct CompiledExternalAction {
  std::uint64_t ordinal = 0;  // position in the track's authored `actions`, from 0
  ExternalAction action;
  ResolvedExternalTarget target;
  // Absolute screen point (points) of a focus, click or scroll; absent for drag, typeText and key.
  std::optional<std::pair<double, double>> screen_point;
};

struct CompiledExternalActionTrack {
  ExternalActionTrack track;  // as received, actions in authored order
  std::string track_hash;     // "sha256-" and 64 lowercase hex digits
  std::vector<ResolvedExternalTarget> resolved_targets;  // in the order of the track's targets
  std::vector<CompiledExternalAction> actions;  // by atMs, equal atMs in authored order
};

}  // namespace fw::external_action
