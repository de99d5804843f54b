/*
 * Guards one take from its accepted start to its finished stop. A start moves the lock from Free
 * to Starting, stores its take with the lock's generation in the slot and then marks it Recording.
 * A stop empties the slot first and takes the lock over by that generation afterwards, so whoever
 * gets the take gets the lock. The slot's mutex is let go before the lock's is taken, so the two
 * are not nested here. The count of finishing stops and the tray status each have a mutex of their
 * own.
 */
#include "recording/session_state.h"

#include <algorithm>
#include <condition_variable>

#include "recording/neighbour_state.h"

namespace fw::recording {

const char* lock_phase_name(LockPhase phase) {
  switch (phase) {
    case LockPhase::Free: return "free";
    case LockPhase::Starting: return "starting";
    case LockPhase::Recording: return "recording";
    case LockPhase::Finalising: return "finalising";
  }
  return "free";
}

std::optional<LockToken> RecordingLock::try_acquire() {
  std::lock_guard lock(mutex_);
  if (phase_ != LockPhase::Free) return std::nullopt;
  phase_ = LockPhase::Starting;
  // The first hold gets generation 1, so the token 0 that `take_recording_for_stop` hands out
  // without a lock can free nothing.
  ++generation_;
  held_.store(true);
  return LockToken{generation_};
}

bool RecordingLock::mark_recording(LockToken token) {
  std::lock_guard lock(mutex_);
  if (token.generation != generation_ || phase_ != LockPhase::Starting) return false;
  phase_ = LockPhase::Recording;
  return true;
}

std::optional<LockToken> RecordingLock::take_over_for_stop(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  // A start not yet marked Recording can be taken over too; its later `mark_recording` then fails
  // because the phase is no longer Starting.
  if (generation != generation_ || (phase_ != LockPhase::Starting && phase_ != LockPhase::Recording)) {
    return std::nullopt;
  }
  phase_ = LockPhase::Finalising;
  return LockToken{generation_};
}

bool RecordingLock::release(LockToken token) {
  std::lock_guard lock(mutex_);
  if (token.generation != generation_ || phase_ == LockPhase::Free) return false;
  phase_ = LockPhase::Free;
  held_.store(false);
  return true;
}

bool RecordingLock::held() const { return held_.load(); }

LockPhase RecordingLock::phase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

std::uint64_t RecordingLock::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

RecordingLock& recording_lock() {
  static RecordingLock lock;
  return lock;
}

void SessionSlot::store(ActiveRecording take) {
  std::lock_guard lock(mutex_);
  take_.reset();
  take_.emplace(std::move(take));
}

std::optional<ActiveRecording> SessionSlot::take() {
  std::lock_guard lock(mutex_);
  // Moving from an optional leaves it holding a moved-from record, so the reset below is what
  // empties the slot.
  std::optional<ActiveRecording> out = std::move(take_);
  take_.reset();
  return out;
}

std::shared_ptr<SessionSlot> session_slot() {
  static const auto slot = std::make_shared<SessionSlot>();
  return slot;
}

std::expected<StopTicket, std::string> take_recording_for_stop(SessionSlot& slot, RecordingLock& lock,
                                                               std::optional<std::uint64_t> expected_started_at) {
  std::optional<ActiveRecording> take;
  const bool owned = slot.with([&](std::optional<ActiveRecording>& held) {
    // A start time below zero compares as 0 instead of wrapping: -1 would become
    // 18,446,744,073,709,551,615.
    if (expected_started_at &&
        (!held || static_cast<std::uint64_t>(std::max<std::int64_t>(held->started_at_unix_ms, 0)) != *expected_started_at))
      return false;
    take = std::move(held);
    held.reset();
    return true;
  });
  if (!owned) return std::unexpected(std::string(kOwnershipChangedText));
  if (!take) return std::unexpected(std::string(kNoRecordingText));
  auto token = lock.take_over_for_stop(take->lock_generation);
  // A take whose generation is no longer current was stored outside the lock's protocol; the stop
  // still owns the record and finalises it, but it holds no lock to release.
  return StopTicket{std::move(*take), token.value_or(LockToken{0})};
}

namespace {

struct Finishing {
  std::mutex mutex;
  std::condition_variable idle;
  int count = 0;
};

Finishing& finishing() {
  // Left undestroyed, so a stop still running on another thread at exit finds a live mutex.
  static Finishing* instance = new Finishing();  // reached while the process exits
  return *instance;
}

}  // namespace

FinishingStop::FinishingStop() {
  std::lock_guard lock(finishing().mutex);
  ++finishing().count;
}

FinishingStop::~FinishingStop() {
  std::lock_guard lock(finishing().mutex);
  if (--finishing().count == 0) finishing().idle.notify_all();
}

bool wait_for_finishing_stops(std::chrono::milliseconds limit) {
  std::unique_lock lock(finishing().mutex);
  // The condition is read before any waiting, so a count of zero answers true even with a limit of
  // 0.
  return finishing().idle.wait_for(lock, limit, [] { return finishing().count == 0; });
}

int finishing_stops() {
  std::lock_guard lock(finishing().mutex);
  return finishing().count;
}

namespace {

struct TrayState {
  std::mutex mutex;
  std::optional<TrayRecordingStatus> status;
};

TrayState& tray() {
  static TrayState t;
  return t;
}

}  // namespace

void set_tray_recording_status(std::string label, bool agent_holds_mouse) {
  // Runs before the tray mutex is taken, so what it calls can use the tray status without blocking
  // on itself.
  clear_agent_preparing();
  std::lock_guard lock(tray().mutex);
  tray().status = TrayRecordingStatus{std::move(label), std::nullopt, std::nullopt, MonotonicInstant::now(),
                                      agent_holds_mouse};
}

void clear_tray_recording_status() {
  std::lock_guard lock(tray().mutex);
  tray().status.reset();
}

std::optional<TrayRecordingStatus> tray_recording_status() {
  std::lock_guard lock(tray().mutex);
  return tray().status;
}

void update_tray_recording_status(const std::function<void(std::optional<TrayRecordingStatus>&)>& f) {
  // `f` must not call the other tray functions: the mutex is not recursive.
  std::lock_guard lock(tray().mutex);
  f(tray().status);
}

bool editor_window_recording_active() {
  return editor_recording_owns_stream();
}

}  // namespace fw::recording
