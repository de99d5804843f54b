/*
 * Keeps the preparing record and the compact position in two mutex-guarded slots, and answers
 * whether the preview is wanted or idle from these plus the hand-off flag, the tray status and the
 * pointer request. No timer ends a preparing record: the first read past its lifetime drops it.
 * The sources are read one after another, so an answer is not a snapshot of them all at one
 * instant.
 */
#include "agent_preview/preview_state.h"

#include <mutex>

#include "agent_preview/pointer_approval.h"
#include "common/handoff_flag.h"
#include "recording/neighbour_state.h"
#include "recording/session_state.h"

namespace fw::agent_preview {
namespace {

struct PreparingSlot {
  std::mutex mutex;
  std::optional<AgentPreparing> record;  // guarded by mutex
  SteadyTime set_at;                     // guarded by mutex
};
// Constructed on the first call; C++ runs that initialisation once even when threads race to it.
PreparingSlot& preparing_slot() {
  static PreparingSlot slot;
  return slot;
}

struct PositionSlot {
  std::mutex mutex;
  std::optional<PreviewPoint> point;  // guarded by mutex
};
PositionSlot& position_slot() {
  static PositionSlot slot;
  return slot;
}

}  // namespace

bool within_request_lifetime(SteadyTime since, SteadyTime now) {
  // A stamp can be later than `now` when another thread sets the record after the caller read the
  // clock.
  if (since >= now) return true;
  return now - since <= kAgentRequestLifetime;
}

void set_agent_preparing(std::string subject, std::string phase, SteadyTime now) {
  PreparingSlot& slot = preparing_slot();
  std::lock_guard lock(slot.mutex);
  slot.record = AgentPreparing{std::move(subject), std::move(phase)};
  slot.set_at = now;
}

void clear_agent_preparing() {
  PreparingSlot& slot = preparing_slot();
  std::lock_guard lock(slot.mutex);
  slot.record.reset();
}

std::optional<AgentPreparing> current_agent_preparing(SteadyTime now) {
  PreparingSlot& slot = preparing_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.record) return std::nullopt;
  if (within_request_lifetime(slot.set_at, now)) return slot.record;
  // Emptied under the lock that judged it, so a record newly set by another thread cannot be wiped
  // by mistake.
  slot.record.reset();
  return std::nullopt;
}

std::optional<PreviewPoint> remembered_preview_position() {
  PositionSlot& slot = position_slot();
  std::lock_guard lock(slot.mutex);
  return slot.point;
}

void remember_preview_position(PreviewPoint point) {
  PositionSlot& slot = position_slot();
  std::lock_guard lock(slot.mutex);
  slot.point = point;
}

void update_agent_activity_subject(std::string subject) {
  recording::update_tray_recording_status([&](std::optional<recording::TrayRecordingStatus>& status) {
    if (status) status->subject = std::move(subject);
  });
}

bool agent_activity_in_progress() { return recording::tray_recording_status().has_value(); }

bool agent_preview_wanted(SteadyTime now) {
  return agent_activity_in_progress() || HANDOFF_ACTIVE.load() || current_agent_preparing(now).has_value() ||
         pointer_approval_pending(now);
}

bool agent_preview_idle(SteadyTime now) {
  // Not the opposite of agent_preview_wanted: with a recording as the only source, both are true.
  return !HANDOFF_ACTIVE.load() && !current_agent_preparing(now).has_value() && !pointer_approval_pending(now);
}

std::uint64_t epoch_ms_or_now(std::optional<std::uint64_t> given) { return given ? *given : recording::now_unix_ms(); }

}  // namespace fw::agent_preview
