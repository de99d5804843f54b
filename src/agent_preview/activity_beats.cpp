/*
 * Shows a list of labelled beats one after another, driven by timer callbacks instead of a waiting
 * thread. Starting a list schedules a first step; each step writes the beats that are due, then
 * schedules the next step or ends. The clock, timer, tray text and tray refresh are reached
 * through ports, so the stepping itself knows nothing of the recording session. A list ends when
 * its beats run out, its generation is replaced or a write is refused.
 */
#include "agent_preview/activity_beats.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <fmt/core.h>

#include "agent_preview/preview_state.h"
#include "recording/neighbour_state.h"
#include "recording/session_state.h"

namespace fw::agent_preview {
namespace {

// The pending timer callback holds the shared pointer that keeps the list alive. When a step
// returns without scheduling another, the last reference goes and the list is freed.
struct BeatList : std::enable_shared_from_this<BeatList> {
  BeatPorts ports;
  std::vector<ActivityBeat> beats;
  std::uint64_t start_ms = 0;
  std::uint64_t generation = 0;
  std::size_t count = 0;
  std::size_t next = 0;

  bool current() const { return AGENT_ACTIVITY_GENERATION.load() == generation; }

  // Shows every beat that is due, then waits one slice for the next.
  void step() {
    while (next < beats.size()) {
      if (!current()) return;
      const std::uint64_t due = beat_due_ms(start_ms, beats[next].at_ms);
      const std::uint64_t now = ports.now_unix_ms();
      if (due > now) {
        // A beat 600 ms away is waited for in slices of 250, 250 and 100 ms if the timers are
        // exact. The clock is read again after each slice, so late timers do not add up.
        const auto wait = std::min<std::uint64_t>(due - now, static_cast<std::uint64_t>(kBeatWaitSlice.count()));
        ports.after(std::chrono::milliseconds(wait), [self = shared_from_this()] { self->step(); });
        return;
      }
      // Returning here schedules nothing more, so a refused write drops the remaining beats too.
      if (!ports.write_beat(agent_beat_text(next + 1, count, beats[next].label))) return;
      ports.refresh_tray();
      ++next;
    }
  }
};

}  // namespace

std::string agent_beat_text(std::size_t position, std::size_t count, const std::string& label) {
  return fmt::format("{}/{} \u00b7 {}", position, count, label);
}

std::uint64_t beat_due_ms(std::uint64_t start, std::uint64_t at_ms) {
  // The test subtracts so that it cannot overflow itself. With start at the maximum minus 1 and
  // at_ms 5, 5 exceeds the remaining 1 and the result saturates.
  if (at_ms > std::numeric_limits<std::uint64_t>::max() - start) return std::numeric_limits<std::uint64_t>::max();
  return start + at_ms;
}

void spawn_agent_activity_task(BeatPorts ports, std::vector<ActivityBeat> beats,
                               std::uint64_t start_ms, std::uint64_t generation, std::size_t count) {
  auto list = std::make_shared<BeatList>();
  list->ports = std::move(ports);
  list->beats = std::move(beats);
  list->start_ms = start_ms;
  list->generation = generation;
  list->count = count;
  list->ports.after(std::chrono::milliseconds(0), [list] { list->step(); });
}

BeatPorts session_beat_ports(std::function<void(std::chrono::milliseconds, std::function<void()>)> after,
                             std::function<void()> refresh_tray) {
  BeatPorts ports;
  ports.now_unix_ms = [] { return recording::now_unix_ms(); };
  ports.after = std::move(after);
  ports.write_beat = [](std::string text) {
    // Stays false when there is no status to write to, which is what makes step() end the list.
    // This relies on the update running its callback before it returns.
    bool written = false;
    recording::update_tray_recording_status([&](std::optional<recording::TrayRecordingStatus>& status) {
      if (!status) return;
      status->beat = std::move(text);
      written = true;
    });
    return written;
  };
  ports.refresh_tray = std::move(refresh_tray);
  return ports;
}

}  // namespace fw::agent_preview
