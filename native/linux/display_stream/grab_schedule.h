// When a display stream grabs next: on the take's grid of deadlines (first grab + k × interval), so
// the grabs keep their pace and phase whatever a grab costs.
#pragma once

#include <cstdint>

namespace fw::native {

// The deadline after the grab due at `deadline` (ns), given the time `now` after that grab. A late
// grab's successor is due at once; slots that went by whole are skipped, never grabbed in a burst.
constexpr std::uint64_t next_grab_deadline(std::uint64_t deadline, std::uint64_t interval, std::uint64_t now) {
  deadline += interval;
  if (now >= deadline + interval) deadline += (now - deadline) / interval * interval;
  return deadline;
}

}  // namespace fw::native
