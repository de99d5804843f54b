// A take in a private session slot and a hand-driven monotonic clock, for the unit tests of
// authored pointer input.
#pragma once

#include <memory>
#include <optional>

#include "recording/active_recording.h"
#include "recording/session_state.h"

namespace fw::pointer_choreography::testing {

struct FakeClock {
  std::int64_t ms = 10'000;  // since an arbitrary origin
  recording::MonotonicInstant at(std::int64_t t) const { return {t / 1000, (t % 1000) * 1'000'000}; }
  recording::MonotonicInstant now() const { return at(ms); }
  auto reader() { return [this] { return now(); }; }
};

// A take started at the clock's current reading, with the capture (x, y, w, h).
inline std::shared_ptr<recording::SessionSlot> slot_with_take(const FakeClock& clock,
                                                              std::optional<recording::CaptureSpace> space) {
  auto slot = std::make_shared<recording::SessionSlot>();
  recording::ActiveRecording take;
  take.started_at = clock.now();
  take.capture_space = space;
  take.telemetry_only = true;
  take.isolate_physical_input = true;
  slot->store(std::move(take));
  return slot;
}

inline std::vector<recording::CursorPosition> samples_of(recording::SessionSlot& slot) {
  return slot.with([](std::optional<recording::ActiveRecording>& take) {
    return take ? take->cursor_positions : std::vector<recording::CursorPosition>{};
  });
}

}  // namespace fw::pointer_choreography::testing
