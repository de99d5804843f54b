// Process-wide state of the recording session: the one-recording lock with its owner, the session
// slot holding the running take, the tray recording status, and the editor-window recording guard.
// Each object is created on first use, lives for the process and guards itself; any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "recording/active_recording.h"
#include "recording_clock/recording_clock.h"

namespace fw::recording {

// --- The one-recording lock ------------------------------------------------------------------------
//
// Held from the moment a start is accepted until the stop has written the take. Every holder owns it
// through a generation number: only the owner of the current generation may release it, so a stop
// that finds no take can never free the lock under a start that is still setting up or under another
// stop that is still finalising. Never waited for.

enum class LockPhase { Free, Starting, Recording, Finalising };
const char* lock_phase_name(LockPhase phase);  // "free", "starting", "recording", "finalising"

// Proof of ownership of one take's lock. Copyable; the generation names the take.
struct LockToken {
  std::uint64_t generation = 0;
};

class RecordingLock {
 public:
  // Free -> Starting with a new generation; none when the lock is held (the start refuses).
  std::optional<LockToken> try_acquire();
  // Starting -> Recording once the start has stored its take; false when the token is stale or the
  // take has already been taken over by a stop.
  bool mark_recording(LockToken token);
  // Starting or Recording -> Finalising for the stop that took the take of `generation` out of the
  // slot; the lock's ownership passes to that stop. None when the generation is not current.
  std::optional<LockToken> take_over_for_stop(std::uint64_t generation);
  // -> Free, only for the owner of the current generation; answers whether it freed the lock.
  bool release(LockToken token);

  bool held() const;
  LockPhase phase() const;
  std::uint64_t generation() const;

 private:
  mutable std::mutex mutex_;  // short, memory-only sections
  LockPhase phase_ = LockPhase::Free;
  std::uint64_t generation_ = 0;
  std::atomic<bool> held_{false};  // mirror for lock-free readers
};

RecordingLock& recording_lock();

// --- The session slot ------------------------------------------------------------------------------

class SessionSlot {
 public:
  // Runs `f` with exclusive access to the optional take. Keep it to memory operations.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(take_);
  }
  // As with, without waiting: none at once when another holder has the slot.
  template <class F>
  auto try_with(F&& f) -> std::optional<std::invoke_result_t<F, std::optional<ActiveRecording>&>> {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return std::forward<F>(f)(take_);
  }
  // Stores a take; a record still there is dropped under the lock before the new one is in place.
  void store(ActiveRecording take);
  // Moves the take out in one step; none when the slot is empty.
  std::optional<ActiveRecording> take();

 private:
  std::mutex mutex_;
  std::optional<ActiveRecording> take_;
};

// The process-wide slot; holders that need it beyond one call keep the counted reference.
std::shared_ptr<SessionSlot> session_slot();

// What a stop owns after taking the take out of the slot: the record and the lock.
struct StopTicket {
  ActiveRecording take;
  LockToken lock;
};
inline constexpr const char* kOwnershipChangedText = "Recording ownership changed; leaving the current take untouched";
inline constexpr const char* kNoRecordingText = "No recording in progress";
// The stop's first step, in one locked step of the slot: when `expected_started_at_unix_ms` is given,
// refuses with kOwnershipChangedText unless the slot holds the take started then; otherwise takes the
// take out and the lock over from its start. Without a take it answers kNoRecordingText and leaves
// the lock to whoever owns it (a start still setting up, another stop still finalising).
std::expected<StopTicket, std::string> take_recording_for_stop(
    SessionSlot& slot, RecordingLock& lock, std::optional<std::uint64_t> expected_started_at_unix_ms = std::nullopt);

// --- Stops in progress -------------------------------------------------------------------------------

// Counts the stops that are finalising a take, so that quitting can wait for them. Any thread.
class FinishingStop {
 public:
  FinishingStop();
  ~FinishingStop();
  FinishingStop(const FinishingStop&) = delete;
  FinishingStop& operator=(const FinishingStop&) = delete;
};
// Waits until no stop is finalising, at most `limit`; answers whether none is left.
bool wait_for_finishing_stops(std::chrono::milliseconds limit);
// The number of stops finalising now.
int finishing_stops();

// --- Tray recording status --------------------------------------------------------------------------

struct TrayRecordingStatus {
  std::string label;
  std::optional<std::string> subject;
  std::optional<std::string> beat;
  MonotonicInstant started_at;
  bool agent_holds_mouse = false;
};

// Replaces the status (clearing subject and beat); clears the agent-preparing state first.
void set_tray_recording_status(std::string label, bool agent_holds_mouse);
void clear_tray_recording_status();
std::optional<TrayRecordingStatus> tray_recording_status();
// Applies `f` to the status under its lock (agent activity subject and beat updates).
void update_tray_recording_status(const std::function<void(std::optional<TrayRecordingStatus>&)>& f);

// --- Editor-window recording guard -----------------------------------------------------------------

// True while the editor-window recorder captures or finalises, or an editor owns its slot.
bool editor_window_recording_active();

}  // namespace fw::recording
