// AGENT_ACTIVITY: the agent activity in progress (its subject, beats and start), which the
// "agent-activity" command sets and the tray and the agent preview show; empty when none is in
// progress. Process-wide, created on first use, behind its own mutex (held only for memory
// operations); any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent_bridge/argument_records.h"

namespace fw::agent_bridge {

struct AgentActivity {
  std::optional<std::string> subject;
  std::uint64_t start_epoch_ms = 0;  // Unix ms
  std::vector<AgentActivityBeat> beats;
};

class AgentActivitySlot {
 public:
  // Runs `f` with exclusive access to the optional activity.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(activity_);
  }

 private:
  std::mutex mutex_;
  std::optional<AgentActivity> activity_;
};

AgentActivitySlot& agent_activity_slot();

// Whether an activity is in progress, read under the slot's lock.
bool agent_activity_is_active();

}  // namespace fw::agent_bridge
