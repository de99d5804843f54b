// Whether an agent activity is in progress: exactly while the agent recording's tray status is set
// (the recording session's). Any thread.
#pragma once

namespace fw::agent_bridge {

bool agent_activity_is_active();

}  // namespace fw::agent_bridge
