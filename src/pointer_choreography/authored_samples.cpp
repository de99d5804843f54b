/*
 * Puts authored pointer events into the active recording's cursor samples and marks on the take
 * where the authored pointer is and how long it holds. A single event is refused while a
 * choreography job is active; otherwise its point is resolved, a timestamp chosen, the position
 * marked and one to three samples appended. Millisecond timestamps stop at the largest 64-bit
 * value instead of wrapping.
 */
#include "pointer_choreography/authored_samples.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pointer_choreography/pointer_points.h"

namespace fw::pointer_choreography {
namespace {

constexpr std::uint64_t kMaxMs = std::numeric_limits<std::uint64_t>::max();

// Wrapping to 0 would put the next sample before all earlier ones.
std::uint64_t plus_one(std::uint64_t t) { return t == kMaxMs ? t : t + 1; }

}  // namespace

std::string choreography_owns_stream(const std::string& job_id) {
  return "pointer choreography job " + job_id + " owns the recording pointer stream";
}

// Keeps a new sample later than the last one, short of the largest value: with the last at 500, an
// elapsed 480 gives 501 and an elapsed 700 gives 700.
std::uint64_t authored_timestamp_now(const ActiveRecording& take, MonotonicInstant now) {
  const std::uint64_t elapsed = recording::elapsed_ms(take.started_at, now);
  if (take.cursor_positions.empty()) return elapsed;
  return std::max(elapsed, plus_one(take.cursor_positions.back().timestamp));
}

MonotonicInstant authored_hold_deadline(MonotonicInstant now) {
  std::int64_t ns = now.nanoseconds + kAuthoredHoldMs * 1'000'000;
  // Whole seconds are carried over, so the nanoseconds stay below one billion.
  return MonotonicInstant{now.seconds + ns / 1'000'000'000, ns % 1'000'000'000};
}

void mark_authored_position(ActiveRecording& take, recording::Point point, MonotonicInstant now) {
  mark_authored_position_until(take, point, authored_hold_deadline(now));
}

void mark_authored_position_until(ActiveRecording& take, recording::Point point, MonotonicInstant hold_until) {
  // Must run before the assignment below: the baseline is dropped only when no authored pointer
  // was set yet, and later marks keep it.
  if (!take.authored_pointer) take.physical_pointer_baseline.reset();
  take.authored_pointer = point;
  take.authored_input_seen = true;
  take.takeover_not_before = hold_until;
}

// Compares before adding, so the sum itself cannot overflow.
std::uint64_t add_ms(std::uint64_t a, std::uint64_t b) { return a > kMaxMs - b ? kMaxMs : a + b; }

// For example, 2750 ms after 10 s and 600,000,000 ns makes 1,350,000,000 ns, which carries to 13 s
// and 350,000,000 ns.
MonotonicInstant instant_after_ms(MonotonicInstant at, std::uint64_t ms) {
  constexpr std::uint64_t kMaxSeconds = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2);
  const std::uint64_t seconds = std::min<std::uint64_t>(ms / 1000, kMaxSeconds);
  std::int64_t ns = at.nanoseconds + static_cast<std::int64_t>(ms % 1000) * 1'000'000;
  return MonotonicInstant{at.seconds + static_cast<std::int64_t>(seconds) + ns / 1'000'000'000, ns % 1'000'000'000};
}

void append_pointer_sample(std::vector<CursorPosition>& samples, std::uint64_t timestamp, const char* event_type,
                           double x, double y) {
  samples.push_back(CursorPosition{x, y, timestamp, event_type, std::nullopt});
}

void append_authored_click(std::vector<CursorPosition>& samples, std::uint64_t timestamp, double x, double y) {
  append_pointer_sample(samples, timestamp, "mouseDown", x, y);
  append_pointer_sample(samples, plus_one(timestamp), "mouseUp", x, y);
}

std::uint64_t count_mouse_down_samples(const std::vector<CursorPosition>& samples) {
  std::uint64_t n = 0;
  for (const auto& s : samples) n += s.event_type == "mouseDown" ? 1 : 0;
  return n;
}

// JSON has no form for NaN or infinity, so these become null.
json::Value finite_number(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

std::expected<json::Value, std::string> inject_recording_pointer_event(
    recording::SessionSlot& slot, const agent_bridge::AgentRecordingPointerEventArgs& args, const Now& now) {
  // Asked before the slot is entered, so a refusal leaves the take untouched.
  if (auto job = active_pointer_choreography_job_id()) return std::unexpected(choreography_owns_stream(*job));
  return slot.with([&](std::optional<ActiveRecording>& take) -> std::expected<json::Value, std::string> {
    if (!take) return std::unexpected(kNoRecording);
    if (!take->capture_space) return std::unexpected(kNoCaptureSpace);
    auto point = resolve_pointer_point(args.coordinate_space, *take->capture_space, args.x, args.y);
    // A point that cannot be resolved returns before the take is marked or any sample is added.
    if (!point) return std::unexpected(std::move(point.error()));
    // One clock reading serves both the timestamp and the hold.
    const MonotonicInstant at = now();
    const std::uint64_t t = authored_timestamp_now(*take, at);
    mark_authored_position(*take, *point, at);
    auto& samples = take->cursor_positions;
    switch (args.event_type) {
      case PointerEventType::Position: append_pointer_sample(samples, t, "position", point->x, point->y); break;
      case PointerEventType::MouseDown: append_pointer_sample(samples, t, "mouseDown", point->x, point->y); break;
      case PointerEventType::MouseUp: append_pointer_sample(samples, t, "mouseUp", point->x, point->y); break;
      // A click at 500 adds a position and a mouseDown at 500 and a mouseUp at 501; the answer
      // reports 500.
      case PointerEventType::Click:
        append_pointer_sample(samples, t, "position", point->x, point->y);
        append_authored_click(samples, t, point->x, point->y);
        break;
    }
    return json::Value{{"recording", true},
                       {"eventType", pointer_event_type_name(args.event_type)},
                       {"coordinateSpace", pointer_coordinate_space_name(args.coordinate_space)},
                       {"captureX", finite_number(point->x)},
                       {"captureY", finite_number(point->y)},
                       {"timestampMs", t},
                       {"clickEvents", count_mouse_down_samples(samples)}};
  });
}

}  // namespace fw::pointer_choreography
