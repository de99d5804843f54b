// The run of one external action job (declared in external_action_jobs.h).
#include <limits>

#include "external_action_driver/external_action_jobs.h"

namespace fw::external_action {
namespace {

// The ceiling at which result_record() holds an epoch time that would otherwise wrap.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Puts the whole end state into one update: phase, end time, error and no active action. The
// update's result is ignored because the run returns right after, whether or not the job is still
// registered.
void finish(ExternalActionJobs& jobs, const std::string& job_id, const char* phase, std::optional<std::string> error,
            const RunClock& clock) {
  const std::uint64_t now = clock.wall_ms();
  jobs.update(job_id, [&](ExternalActionJob& job) {
    job.phase = phase;
    job.active_action_id.reset();
    job.completed_at_epoch_ms = now;
    job.error = std::move(error);
  });
}

// Builds the JSON record of one action. With a start epoch of 1700000000000, an action due at 100,
// started at 120 and finished at 300 gets lateness 20, duration 180 and epoch start 1700000000120.
json::Value result_record(const CompiledExternalAction& compiled, std::uint64_t started_ms, std::uint64_t finished_ms,
                          std::uint64_t lateness_ms, std::uint64_t start_epoch_ms, const char* status,
                          std::optional<std::string> error, std::optional<json::Value> evidence) {
  // The epoch sum is tested by subtraction before adding, since an unsigned sum would wrap to a
  // small number. The duration is held at 0 for the same reason.
  json::Value record{
      {"id", compiled.action.id},
      {"ordinal", compiled.ordinal},
      {"type", type_name(compiled.action)},
      {"targetId", compiled.action.target_id},
      {"windowId", compiled.target.window_id},
      {"ownerPid", compiled.target.owner_pid},
      {"scheduledAtMs", compiled.action.at_ms},
      {"actualStartedAtMs", started_ms},
      {"actualStartedAtEpochMs", start_epoch_ms > kMaxU64 - started_ms ? kMaxU64 : start_epoch_ms + started_ms},
      {"finishedAtMs", finished_ms},
      {"durationMs", finished_ms > started_ms ? finished_ms - started_ms : 0},
      {"latenessMs", lateness_ms},
      {"status", status},
      {"error", error ? json::Value(*error) : json::Value(nullptr)},
  };
  // This key exists only when there is evidence, unlike `error`, which is present as null.
  if (evidence) record["interactionEvidence"] = std::move(*evidence);
  return record;
}

}  // namespace

// The run owns its track and cancel flag by value; `jobs` and `ports` are references and must
// outlive the call.
void run_external_action_job(ExternalActionJobs& jobs, const std::string& job_id, CompiledExternalActionTrack track,
                             RunInstant start, std::uint64_t start_epoch_ms, CancelFlag cancel,
                             const DeliveryPorts& ports) {
  const RunClock& clock = ports.clock;
  // Cancelled this early, the job gets no actual start time, and no cursor has been saved that
  // would need restoring.
  if (wait_until_start_or_cancel(clock, start, *cancel) == WaitResult::Cancelled) {
    finish(jobs, job_id, "cancelled", std::nullopt, clock);
    return;
  }
  const std::uint64_t started_wall = clock.wall_ms();
  // A job that left the registry can be watched by nobody: the run stops delivering then.
  if (!jobs.update(job_id, [&](ExternalActionJob& job) {
        job.phase = "running";
        job.actual_started_at_epoch_ms = started_wall;
      })) {
    return;
  }

  const bool exclusive = track.track.pointer_control == ExternalPointerControl::Exclusive;
  // Stays empty in background mode or when the position can't be read, which turns
  // restore_cursor() into a no-op.
  std::optional<std::pair<double, double>> saved_cursor;
  if (exclusive) {
    double x = 0, y = 0;
    if (ports.cursor_position(&x, &y) == 0) saved_cursor = {x, y};
  }
  // Each exit from here on has to call this, or an exclusive run leaves the pointer where the last
  // action put it.
  const auto restore_cursor = [&] {
    if (saved_cursor) (void)ports.session_mouse_moved(saved_cursor->first, saved_cursor->second);
  };

  bool any_failed = false;
  std::optional<std::string> pending_error;
  for (const CompiledExternalAction& compiled : track.actions) {
    const ExternalAction& action = compiled.action;
    // Due times count from the track's start, not from the end of the previous action, so one slow
    // action doesn't shift the schedule of the rest.
    if (wait_until_start_or_cancel(clock, start + std::chrono::milliseconds(action.at_ms), *cancel) ==
        WaitResult::Cancelled) {
      restore_cursor();
      finish(jobs, job_id, "cancelled", std::nullopt, clock);
      return;
    }
    const RunInstant actual_start = clock.now();
    const std::uint64_t started_ms = ms_between(start, actual_start);
    const std::uint64_t lateness_ms = started_ms > action.at_ms ? started_ms - action.at_ms : 0;
    // Done before delivery, so that a job that has left the registry gets no further action.
    if (!jobs.update(job_id, [&](ExternalActionJob& job) {
          job.active_action_id = action.id;
          job.max_lateness_ms = std::max(job.max_lateness_ms, lateness_ms);
        })) {
      restore_cursor();
      return;
    }

    ExternalActionOutcome outcome = deliver_external_action(compiled, exclusive, actual_start, *cancel, ports);
    const std::uint64_t finished_ms = ms_between(start, clock.now());

    const char* status = "completed";
    std::optional<std::string> error;
    std::optional<json::Value> evidence;
    bool alert = false;
    // An AlertStop is recorded as "failed" like an ordinary failure; only `alert` keeps them
    // apart, and it ends the track even under the Continue policy.
    if (auto* delivered = std::get_if<ExternalActionOutcome::Delivered>(&outcome.value)) {
      evidence = std::move(delivered->evidence);
    } else if (std::holds_alternative<ExternalActionOutcome::Cancelled>(outcome.value)) {
      status = "cancelled";
    } else if (auto* stop = std::get_if<ExternalActionOutcome::AlertStop>(&outcome.value)) {
      status = "failed";
      error = std::move(stop->text);
      alert = true;
    } else {
      status = "failed";
      error = std::move(std::get<ExternalActionOutcome::Failed>(outcome.value).error);
    }
    // `error` is copied because it may still become the job's error below; the evidence isn't
    // needed again and is moved.
    json::Value record =
        result_record(compiled, started_ms, finished_ms, lateness_ms, start_epoch_ms, status, error, std::move(evidence));
    if (!jobs.update(job_id, [&](ExternalActionJob& job) {
          job.results.push_back(std::move(record));
          job.active_action_id.reset();
        })) {
      restore_cursor();
      return;
    }

    // Tested after the record is stored, so the interrupted action still appears in the results.
    if (std::string_view(status) == "cancelled") {
      restore_cursor();
      finish(jobs, job_id, "cancelled", std::nullopt, clock);
      return;
    }
    if (std::string_view(status) == "failed") {
      any_failed = true;
      // Under Continue a later failure replaces an earlier one, so the job reports the last error;
      // the earlier ones remain in their records.
      pending_error = std::move(error);
      if (alert || track.track.failure_policy == ExternalFailurePolicy::Stop) break;
    }
  }

  // A failed run ends at once instead of waiting out the track's duration.
  if (any_failed) {
    restore_cursor();
    finish(jobs, job_id, "failed", std::move(pending_error), clock);
    return;
  }
  // The job stays running until the track's full duration has passed, so a cancel after the last
  // action still ends it as "cancelled".
  const WaitResult end = wait_until_start_or_cancel(clock, start + std::chrono::milliseconds(track.track.duration_ms), *cancel);
  restore_cursor();
  finish(jobs, job_id, end == WaitResult::Cancelled ? "cancelled" : "completed", std::nullopt, clock);
}

}  // namespace fw::external_action
