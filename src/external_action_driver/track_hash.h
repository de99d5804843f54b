// The canonical compact JSON of a track (keys in declaration order, defaults written, absent
// optional values as null) and the track hash over it and the resolved windows. Pure; any thread.
#pragma once

#include <span>
#include <string>

#include "external_action_driver/compiled_track.h"

namespace fw::external_action {

// The track JSON, UTF-8 bytes. The compiler measures it for the 2 MiB limit.
std::string external_action_track_json(const ExternalActionTrack& track);

// The compact JSON array of the resolved targets as the hashed document holds it: {"id", "windowId",
// "ownerPid", "appName", "title", "bounds": {"x", "y", "width", "height"}} each.
std::string resolved_targets_json(std::span<const ResolvedExternalTarget> resolved);

// "sha256-<64 lowercase hex>" of {"track":<track JSON>,"resolvedTargets":<resolved targets JSON>}.
std::string external_action_track_hash(const ExternalActionTrack& track,
                                        std::span<const ResolvedExternalTarget> resolved);

// The same hash from the already written track JSON.
std::string external_action_track_hash(const std::string& track_json,
                                        std::span<const ResolvedExternalTarget> resolved);

}  // namespace fw::external_action
