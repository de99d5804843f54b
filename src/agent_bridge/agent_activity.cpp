#include "agent_bridge/agent_activity.h"

namespace fw::agent_bridge {

AgentActivitySlot& agent_activity_slot() {
  static AgentActivitySlot slot;
  return slot;
}

bool agent_activity_is_active() {
  return agent_activity_slot().with([](const std::optional<AgentActivity>& activity) { return activity.has_value(); });
}

}  // namespace fw::agent_bridge
