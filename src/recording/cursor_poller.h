// The pointer and key polling of a running take (`track_cursor`): every 3 ms one critical section on
// the session slot appends pointer samples (physical, event-tap clicks, software cursor, authored
// takeover) and, every third physical tick, key transitions to the take. It ends at the first tick
// that finds the slot empty. The poller itself is a plain state machine over an `InputPort` and a
// monotonic clock so that tests can drive it tick by tick.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "recording/active_recording.h"
#include "recording/input_port.h"
#include "recording/session_state.h"
#include "recording_clock/recording_clock.h"

namespace fw::recording {

inline constexpr std::size_t kSoftwareCursorCapacity = 16;

class CursorPoller {
 public:
  using Now = std::function<MonotonicInstant()>;
  CursorPoller(InputPort& port, std::optional<Point> capture_offset, RecordingClock clock,
               Now now = &MonotonicInstant::now);

  // The first run: starts the event tap when allowed and empties the ring. Error "failed to spawn
  // thread" when the tap thread cannot be started.
  std::expected<void, std::string> start(SessionSlot& slot);
  // One tick (scan when due, then the sampling step); false once the slot is empty or the pointer
  // cannot be read any more.
  bool tick(SessionSlot& slot);

 private:
  void scan(SessionSlot& slot);
  bool sample(ActiveRecording& take);
  void physical(ActiveRecording& take, const PointerReading& reading);
  void isolated_software_cursor(ActiveRecording& take);
  void scan_keys(ActiveRecording& take, std::uint64_t now, std::uint32_t modifiers);
  void update_idle(std::uint64_t now, bool& went_idle);
  std::uint64_t now_ms(const ActiveRecording& take) const;

  InputPort& port_;
  std::optional<Point> offset_;
  RecordingClock clock_;
  Now now_;

  std::uint64_t previous_buttons_ = 0;
  std::optional<Point> sw_point_;
  std::optional<std::uint64_t> sw_moved_at_;
  std::optional<std::uint32_t> sw_tracked_;
  std::map<std::uint32_t, Point> sw_centres_;
  bool first_scan_done_ = false;
  bool sw_active_ = false;
  KeyStates key_down_{};
  std::uint32_t tick_counter_ = 0;
  std::uint32_t key_tick_counter_ = 0;
};

// The polling task: runs the poller on its own thread until the take leaves the slot.
void track_cursor(std::shared_ptr<SessionSlot> slot, std::optional<Point> capture_offset, RecordingClock clock,
                  std::shared_ptr<InputPort> port);

}  // namespace fw::recording
