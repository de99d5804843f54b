// HANDOFF_ACTIVE: true exactly while a hand-off step waits for the user. The hand-off (external
// action driver) sets it under its record's lock and clears it without; the request watcher, the
// agent preview and the recording session's pointer polling read it without a lock.
#pragma once

#include <atomic>

namespace fw {

inline std::atomic<bool> HANDOFF_ACTIVE{false};

}  // namespace fw
