// What the agent preview is decided from: the preparing record, the counters of the newest beat
// list and frame task, the remembered compact position, the agent activity's subject (kept in the
// recording session's tray status) and the rules that say whether the preview is wanted or idle.
// Each record has its own lock, held only to copy or replace it; no two are held at once. The
// counters are sequentially consistent atomics. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace fw::agent_preview {

using SteadyTime = std::chrono::steady_clock::time_point;

// How long a preparing record or a pointer request counts as current (exactly 180 s included).
inline constexpr std::chrono::seconds kAgentRequestLifetime{180};
// Whether `since` lies at most 180 s before `now`; an instant after `now` counts as no time passed.
bool within_request_lifetime(SteadyTime since, SteadyTime now);

struct AgentPreparing {
  std::string subject;
  std::string phase;
};
inline constexpr const char* kDefaultPreparingSubject = "the app";
inline constexpr const char* kDefaultPreparingPhase = "Getting ready";

// Replaces the record, set at `now`.
void set_agent_preparing(std::string subject, std::string phase, SteadyTime now = std::chrono::steady_clock::now());
void clear_agent_preparing();
// Copies of the texts while the record is current; an expired record is emptied and none answered.
std::optional<AgentPreparing> current_agent_preparing(SteadyTime now = std::chrono::steady_clock::now());

// Identity of the newest beat list ("agent-activity" with beats) and of the newest frame task
// (each opening or idle hide); tasks compare them with the value they started with.
inline std::atomic<std::uint64_t> AGENT_ACTIVITY_GENERATION{0};
inline std::atomic<std::uint64_t> AGENT_PREVIEW_GENERATION{0};

// Last top-left corner of the compact preview, logical points.
struct PreviewPoint {
  double x = 0, y = 0;
};
std::optional<PreviewPoint> remembered_preview_position();
void remember_preview_position(PreviewPoint point);

// Replaces the subject of the agent activity in progress (the tray recording status); nothing
// while none is in progress.
void update_agent_activity_subject(std::string subject);
// An agent activity is in progress exactly while the tray recording status is set.
bool agent_activity_in_progress();

// The preview has something to show: an agent activity, a waiting hand-off step, a current
// preparing record or a pending pointer request (tested in that order).
bool agent_preview_wanted(SteadyTime now = std::chrono::steady_clock::now());
// Nothing but (possibly) an agent activity keeps the preview: no hand-off step, preparing record or
// pending pointer request.
bool agent_preview_idle(SteadyTime now = std::chrono::steady_clock::now());

// Wall-clock ms since the Unix epoch (0 before it), or `given`.
std::uint64_t epoch_ms_or_now(std::optional<std::uint64_t> given);

}  // namespace fw::agent_preview
