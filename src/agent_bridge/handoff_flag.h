// The request watcher's view of the one hand-off flag (common/handoff_flag.h).
#pragma once

#include "common/handoff_flag.h"

namespace fw::agent_bridge {

using ::fw::HANDOFF_ACTIVE;

}  // namespace fw::agent_bridge
