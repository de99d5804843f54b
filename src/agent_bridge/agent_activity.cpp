/*
 * Passes the bridge's activity question on to the preview state, keeping no copy.
 */
#include "agent_bridge/agent_activity.h"

#include "agent_preview/preview_state.h"

namespace fw::agent_bridge {

bool agent_activity_is_active() { return agent_preview::agent_activity_in_progress(); }

}  // namespace fw::agent_bridge
