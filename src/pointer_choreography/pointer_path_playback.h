// The "recording-pointer-path" command: rests at the start for the lead-in, writes the shaped path's
// samples at their planned times, optionally clicks at the end and pauses, then answers. It waits on
// timers (never blocking a thread) and takes the session slot's lock only briefly for each write.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "agent_bridge/argument_records.h"
#include "common/json.h"
#include "pointer_choreography/authored_samples.h"
#include "pointer_choreography/pointer_path_shape.h"
#include "recording/session_state.h"

namespace fw::pointer_choreography {

// Runs tasks at monotonic instants; an instant already past runs as soon as possible. Tasks may run
// on any thread, one after the other for one path.
class PathTimers {
 public:
  virtual ~PathTimers() = default;
  virtual void run_at(MonotonicInstant when, std::function<void()> task) = 0;
};

using PathDone = std::function<void(std::expected<json::Value, std::string>)>;

// Plays `args` into the take of `slot`; `done` runs exactly once with the reply object or the
// refusal text. Refusals before the first sample write nothing; a path whose take stopped or was
// replaced keeps its earlier samples in that take and writes none into another.
void play_recording_pointer_path(std::shared_ptr<recording::SessionSlot> slot,
                                 agent_bridge::AgentRecordingPointerPathArgs args, std::shared_ptr<PathTimers> timers,
                                 PathDone done, Now now = &MonotonicInstant::now);

// The result of steps before any waiting, without a take: the automatic flag, the duration and the
// samples of `args` in a capture of `width` x `height` with no earlier sample.
struct PlannedPath {
  bool automatic_duration = false;
  std::uint64_t duration_ms = 0;
  std::vector<TimedPointerSample> samples;
};
std::expected<PlannedPath, std::string> plan_pointer_path(const agent_bridge::AgentRecordingPointerPathArgs& args,
                                                          double width, double height);

}  // namespace fw::pointer_choreography
