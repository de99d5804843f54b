// The recording's share of a hand-off: while the user works the handed-off window that is being
// recorded, each polling tick reads the window and the pointer (framewell_human_window_input) and
// records the user's pointer on the take, mapped onto the window's size at the request.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "external_action_driver/human_handoff.h"
#include "recording/capture_types.h"

namespace fw::agent_bridge {

// One tick's samples from the eight values of framewell_human_window_input; keeps the request's
// revealed frame, last pointer and last buttons current.
std::vector<recording::CursorPosition> handoff_samples(external_action::HandoffRequest& request,
                                                       const std::array<double, 8>& input, std::uint64_t now_ms);

// Sets the recording session's hand-off sampler onto the process-wide hand-off record.
void install_handoff_pointer_sampler();

}  // namespace fw::agent_bridge
