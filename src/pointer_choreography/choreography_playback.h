// The dedicated worker of one pointer choreography job: waits for the agreed start on the monotonic
// clock, then writes every planned sample and button edge into the take at its deadline, stamped
// with its planned recording time, and reports its lateness in the job. Holds neither the registry's
// lock nor the session slot's lock while it waits, and never both at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pointer_choreography/authored_samples.h"
#include "pointer_choreography/choreography_compiler.h"
#include "pointer_choreography/choreography_jobs.h"

namespace fw::pointer_choreography {

inline constexpr std::int64_t kLongestSleepNs = 8'000'000;
inline constexpr std::int64_t kSpinWindowNs = 750'000;

inline constexpr const char* kStoppedDuring = "Recording stopped before pointer choreography completed";
inline constexpr const char* kChangedDuring = "The active recording changed during pointer choreography";
inline constexpr const char* kStoppedBefore = "Recording stopped before pointer choreography began";
inline constexpr const char* kChangedBefore = "The active recording changed before pointer choreography began";

struct PointerChoreographyWork {
  std::string job_id;
  std::vector<CompiledPointerGesture> gestures;
  MonotonicInstant recording_started;  // identifies the take for the whole run
  MonotonicInstant start;              // S
  std::shared_ptr<std::atomic<bool>> cancel_flag;
  std::uint64_t start_epoch_ms = 0;
};

// One write of a gesture's timeline: due `due_ms` after the gesture's start.
struct PlannedPointerWrite {
  enum class Row { Start, DragDown, Motion, DragUp, ClickDown, ClickUp };
  Row row;
  std::uint64_t due_ms;
  const char* event_type;
  Point at;
};
// The start sample, the drag's mouseDown, the motion samples after the first, the drag's mouseUp and
// the click's two edges, each only where the gesture has it, in that order.
std::vector<PlannedPointerWrite> planned_pointer_writes(const CompiledPointerGesture& gesture);
// The pause's end after the gesture's start.
std::uint64_t pointer_gesture_end_ms(const CompiledPointerGesture& gesture);

// True at the deadline, false as soon as the flag is seen raised (checked before and after every
// sleep of at most 8 ms and every spin of the last 0.75 ms).
bool wait_until_deadline_or_cancelled(MonotonicInstant deadline, const std::atomic<bool>& cancel_flag);

// Appends one authored sample to the take that started at `recording_started`, stamped `timestamp`
// (or the elapsed time when none is asked for), raised past the last sample; answers the stored
// timestamp, or the stopped or changed text with nothing written.
std::expected<std::uint64_t, std::string> append_authored_pointer_sample(
    recording::SessionSlot& slot, MonotonicInstant recording_started, const char* event_type,
    MonotonicInstant hold_until, double x, double y, std::optional<std::uint64_t> timestamp);
// Brings the take's hold forward to 300 ms from now; nothing for another take.
void end_authored_pointer_hold(recording::SessionSlot& slot, MonotonicInstant recording_started);

// The thread body: plays `work` into the take of `slot`; every outcome is written into the job.
void run_pointer_choreography(PointerChoreographyWork work, std::shared_ptr<recording::SessionSlot> slot,
                              std::shared_ptr<PointerChoreographyJobs> jobs);

}  // namespace fw::pointer_choreography
