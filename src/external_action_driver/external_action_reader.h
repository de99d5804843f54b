// Reading one element of a track's "actions" from a parsed JSON value: an internally tagged record
// whose "type" names the variant, as an object or as an array whose first element is the type.
// Only shapes, types and widths are checked here; ranges and rules are the compiler's.
// Pure; any thread.
#pragma once

#include <expected>
#include <string>

#include "common/json.h"
#include "external_action_driver/external_action_track.h"

namespace fw::external_action {

// The action, or the reader's message of the first fault ("missing field `type`", ...).
std::expected<ExternalAction, std::string> deserialize_external_action(const json::Value& value);

// A point inside an action: {"x", "y"} or [x, y], any JSON numbers.
std::expected<NormalizedPoint, std::string> deserialize_normalized_point(const json::Value& value);

}  // namespace fw::external_action
