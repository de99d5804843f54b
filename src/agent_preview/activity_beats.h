// The agent's timed beats: each beat of an "agent-activity" list is shown, when its wall-clock time
// comes, as "<n>/<count> · <label>" in the agent recording's tray status, in list order, while the
// list's generation is still the newest. Waits are timer slices of at most 250 ms, so a superseded
// list stops within one slice and a due time that saturates is never reached.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>


namespace fw::agent_preview {

inline constexpr std::chrono::milliseconds kBeatWaitSlice{250};

struct ActivityBeat {
  std::uint64_t at_ms = 0;  // ms after the list's start
  std::string label;
};

// What the task reaches outside itself.
struct BeatPorts {
  std::function<std::uint64_t()> now_unix_ms;
  // Runs the continuation after `wait` on a timer, without holding a thread meanwhile.
  std::function<void(std::chrono::milliseconds wait, std::function<void()> next)> after;
  // Writes the beat text into the tray status; false when no status is set (the recording stopped).
  std::function<bool(std::string text)> write_beat;
  std::function<void()> refresh_tray;
};

// "<position from 1>/<count> · <label>" (a space, U+00B7 and a space).
std::string agent_beat_text(std::size_t position, std::size_t count, const std::string& label);

// start + at_ms, or the largest value when that overflows.
std::uint64_t beat_due_ms(std::uint64_t start, std::uint64_t at_ms);

// Starts the beats task for the list through `ports.after` (at once); returns before any beat.
void spawn_agent_activity_task(BeatPorts ports, std::vector<ActivityBeat> beats,
                               std::uint64_t start_ms, std::uint64_t generation, std::size_t count);

// Ports over the recording session's tray status, the tray and `after`.
BeatPorts session_beat_ports(std::function<void(std::chrono::milliseconds, std::function<void()>)> after,
                             std::function<void()> refresh_tray);

}  // namespace fw::agent_preview
