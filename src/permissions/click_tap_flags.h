// The state of a recording's click event tap (on Linux the XInput2 raw-button listener), written by
// the recording's tap thread, and the one place that turns it into the click status that both
// `agent_permission_status` and the recording status answer. Any thread.
#pragma once

#include <atomic>
#include <functional>

#include "permissions/permission_rules.h"

namespace fw::permissions {

// True from just before the tap's loop starts until it returns.
inline std::atomic<bool> click_tap_running{false};
// Set when the tap (or its connection) could not be created; cleared by nothing.
inline std::atomic<bool> click_tap_unavailable{false};

// The click table over the tap state now; `input_monitoring` (the Input Monitoring check) is asked
// only when the tap does not run.
ClickStatus click_status_now(const std::function<bool()>& input_monitoring);

}  // namespace fw::permissions
