// The two process-wide flags of a recording's click event tap. The recording's tap thread sets
// them; `agent_permission_status` reads them. Any thread.
#pragma once

#include <atomic>

namespace fw::permissions {

// True from just before the tap's loop starts until it returns.
inline std::atomic<bool> click_tap_running{false};
// Set once when the tap (or its loop source) could not be created; never cleared.
inline std::atomic<bool> click_tap_unavailable{false};

}  // namespace fw::permissions
