// Authored pointer samples: samples an agent writes into the running take's pointer list without
// moving the real pointer, their timestamps, the hold against the physical pointer, and the
// "recording-pointer-event" command. Every function here that takes an `ActiveRecording` runs under
// the session slot's lock (the caller holds it); any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent_bridge/argument_records.h"
#include "common/json.h"
#include "recording/active_recording.h"
#include "recording/session_state.h"
#include "recording_clock/recording_clock.h"

namespace fw::pointer_choreography {

using recording::ActiveRecording;
using recording::CursorPosition;
using recording::MonotonicInstant;
using Now = std::function<MonotonicInstant()>;

inline constexpr std::int64_t kAuthoredHoldMs = 300;  // the physical pointer takes over no sooner

inline constexpr const char* kLockUnavailable = "recording state lock is unavailable";
inline constexpr const char* kNoRecording = "No recording is active; call recording_start first";
inline constexpr const char* kNoCaptureSpace = "The active recording does not expose a capture coordinate space";

// The id of the pointer choreography job that is armed or running, if any (choreography_jobs.cpp).
std::optional<std::string> active_pointer_choreography_job_id();
// "pointer choreography job <id> owns the recording pointer stream".
std::string choreography_owns_stream(const std::string& job_id);

// Recording-clock ms of `now` for a sample written now: whole ms since the take's start (0 before
// it), raised to the last sample's timestamp + 1 when the list is not empty.
std::uint64_t authored_timestamp_now(const ActiveRecording& take, MonotonicInstant now);
// Holds the recorded pointer at `point` (capture points) for 300 ms from `now` and until the
// physical pointer moves; a first authored position drops the physical anchor.
void mark_authored_position(ActiveRecording& take, recording::Point point, MonotonicInstant now);
// The same with the hold ending at `hold_until` (a choreography holds until its planned end).
void mark_authored_position_until(ActiveRecording& take, recording::Point point, MonotonicInstant hold_until);
// `now` + 300 ms.
MonotonicInstant authored_hold_deadline(MonotonicInstant now);

// Millisecond sums saturating at 2^64 - 1, and an instant `ms` after `at` (seconds capped far beyond
// any deadline).
std::uint64_t add_ms(std::uint64_t a, std::uint64_t b);
MonotonicInstant instant_after_ms(MonotonicInstant at, std::uint64_t ms);

void append_pointer_sample(std::vector<CursorPosition>& samples, std::uint64_t timestamp, const char* event_type,
                           double x, double y);
// "mouseDown" at `timestamp` and "mouseUp" one ms later (saturating), both at (x, y).
void append_authored_click(std::vector<CursorPosition>& samples, std::uint64_t timestamp, double x, double y);
std::uint64_t count_mouse_down_samples(const std::vector<CursorPosition>& samples);

// The "recording-pointer-event" command on `slot`: never waits; the reply object or the refusal
// text. Every refusal leaves the take untouched.
std::expected<json::Value, std::string> inject_recording_pointer_event(
    recording::SessionSlot& slot, const agent_bridge::AgentRecordingPointerEventArgs& args,
    const Now& now = &MonotonicInstant::now);

// A JSON number, or null for a value that is not finite.
json::Value finite_number(double value);

}  // namespace fw::pointer_choreography
