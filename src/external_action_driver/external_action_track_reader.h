// Reading an external action track and the choreography commands' arguments from a parsed JSON
// value (the bridge's value model: integer kinds kept, keys once, ascending byte order). Shapes,
// types and widths only; every bound is the compiler's. On failure the message of the first fault
// and no partial record. Pure; any thread.
#pragma once

#include <expected>
#include <string>

#include "common/json.h"
#include "external_action_driver/external_action_track.h"

namespace fw::external_action {

std::expected<ExternalActionTrack, std::string> deserialize_external_action_track(
    const json::Value& value);

// Each takes a command's whole "args" value (an empty object when the request had none). The
// command handlers put their own prefix before the message.
std::expected<PreflightArgs, std::string> read_preflight_args(const json::Value& args);
std::expected<StartArgs, std::string> read_start_args(const json::Value& args);
std::expected<JobArgs, std::string> read_job_args(const json::Value& args);

}  // namespace fw::external_action
