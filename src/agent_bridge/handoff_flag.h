// True exactly while a hand-off step waits for the user. Set and cleared by the hand-off; read once
// per request, without a lock, by the request watcher. False until the hand-off exists.
#pragma once

#include <atomic>

namespace fw::agent_bridge {

inline std::atomic<bool> HANDOFF_ACTIVE{false};

}  // namespace fw::agent_bridge
