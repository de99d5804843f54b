/*
 * Starts pointer choreography jobs, keeps their records and answers status and cancel requests. A
 * start checks the requested time, copies what it needs from the take under the slot's lock,
 * compiles the gestures without that lock, arms a job in the registry and hands the work to a
 * detached thread. The registry's mutex guards the job records, and at most one job may be live
 * when a new one is armed. Starter and worker share the cancel flag, so cancelling only raises a
 * request. The job must be in the registry before its worker starts.
 */
#include "pointer_choreography/choreography_jobs.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/time.h"
#include "pointer_choreography/authored_samples.h"
#include "pointer_choreography/choreography_compiler.h"
#include "pointer_choreography/choreography_playback.h"

namespace fw::pointer_choreography {
namespace {


// An absent value becomes a default-constructed JSON value, so its key still appears in the status
// object.
json::Value optional_value(const std::optional<std::uint64_t>& v) { return v ? json::Value(*v) : json::Value(); }
json::Value optional_value(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

std::string not_found(const std::string& job_id) { return "pointer choreography job " + job_id + " was not found"; }

// Shared by the whole process, so jobs in separate registries also get different numbers.
std::atomic<std::uint64_t> job_sequence{0};

}  // namespace

// Takes no lock itself. The registry calls it with its mutex held, which keeps the fields of one
// status consistent with each other.
json::Value pointer_choreography_status_json(const PointerChoreographyJob& job) {
  json::Value results = json::Value::array();
  for (const auto& r : job.results) results.push_back(r);
  return json::Value{{"jobId", job.job_id},
                     {"phase", job.phase},
                     {"startEpochMs", job.start_epoch_ms},
                     {"gestureCount", job.gesture_count},
                     {"createdAtEpochMs", job.created_at_epoch_ms},
                     {"actualStartedAtEpochMs", optional_value(job.actual_started_at_epoch_ms)},
                     {"completedAtEpochMs", optional_value(job.completed_at_epoch_ms)},
                     {"activeGestureId", optional_value(job.active_gesture_id)},
                     {"results", std::move(results)},
                     {"maxLatenessMs", job.max_lateness_ms},
                     {"maxSampleLatenessMs", job.max_sample_lateness_ms},
                     {"cancellationRequested", job.cancellation_requested},
                     {"cancellationHadActiveMouseDown", job.cancellation_had_active_mouse_down},
                     {"balancedMouseUpOnCancellation", job.balanced_mouse_up_on_cancellation},
                     {"cancellationMouseUpTimestampMs", optional_value(job.cancellation_mouse_up_timestamp_ms)},
                     {"error", optional_value(job.error)}};
}

// Joins the process id, the creation time and a counter, so two jobs created in the same
// millisecond still differ. At 2^64 - 1 the counter stays put instead of wrapping to 0.
std::string next_pointer_choreography_job_id(std::uint64_t created_at_epoch_ms) {
  std::uint64_t seq = job_sequence.load();
  // A failed exchange reloads `seq`, so each retry and the limit test work on the current value.
  do {
    if (seq == std::numeric_limits<std::uint64_t>::max()) break;
  } while (!job_sequence.compare_exchange_weak(seq, seq + 1));
  // After a successful exchange `seq` still holds the old value; the increment yields the number
  // this call claimed, so the first id ends in 1.
  if (seq != std::numeric_limits<std::uint64_t>::max()) ++seq;
  return fmt::format("pointer-choreography-{}-{}-{}", static_cast<long>(::getpid()), created_at_epoch_ms, seq);
}

// An empty function selects the system clock; passing one lets a test drive creation and
// completion times.
PointerChoreographyJobs::PointerChoreographyJobs(std::function<std::uint64_t()> now_epoch_ms)
    : now_epoch_ms_(now_epoch_ms ? std::move(now_epoch_ms) : std::function<std::uint64_t()>(&time::now_unix_ms)) {}

std::uint64_t PointerChoreographyJobs::now_epoch_ms() const { return now_epoch_ms_(); }

// The answer can be out of date as soon as the lock is released, so it suits an early refusal but
// cannot reserve the slot. insert_armed makes the binding check.
std::optional<std::string> PointerChoreographyJobs::active_job_id() {
  std::lock_guard lock(mutex_);
  for (const auto& [id, job] : jobs_) {
    if (job.live()) return id;
  }
  return std::nullopt;
}

// Tests for a live job and inserts the new one under a single lock, so of two simultaneous starts
// only one can succeed. Returns the status as it was at arming.
std::expected<json::Value, std::string> PointerChoreographyJobs::insert_armed(PointerChoreographyJob job) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, other] : jobs_) {
    if (other.live()) return std::unexpected("pointer choreography job " + id + " is already active");
  }
  // Makes room for the new entry by dropping finished jobs, oldest creation time first; a dropped
  // id is then reported as not found.
  while (jobs_.size() >= kKeptChoreographyJobs) {
    auto oldest = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (it->second.live()) continue;
      if (oldest == jobs_.end() || it->second.created_at_epoch_ms < oldest->second.created_at_epoch_ms) oldest = it;
    }
    // With no finished job to drop, `oldest` is still end(), which must not be passed to erase.
    if (oldest == jobs_.end()) break;
    jobs_.erase(oldest);
  }
  // Taken before the move below, which leaves `job` without its contents.
  json::Value status = pointer_choreography_status_json(job);
  // The key needs its own copy because the job holding the id is moved in the same call.
  std::string id = job.job_id;
  jobs_.insert_or_assign(std::move(id), std::move(job));
  return status;
}

// Runs `f` with the mutex held, so `f` should be short and must not call back into the registry,
// whose methods take the same mutex. Returns false if the id is unknown, for instance after the
// record was dropped.
bool PointerChoreographyJobs::update(const std::string& job_id, const std::function<void(PointerChoreographyJob&)>& f) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return false;
  f(it->second);
  return true;
}

void PointerChoreographyJobs::finish(const std::string& job_id, const char* phase, std::optional<std::string> error) {
  // Read before the lock is taken, so the supplied clock function does not run under the
  // registry's mutex.
  const std::uint64_t now = now_epoch_ms();
  // Phase, time and error change in one update, so a status request cannot see a half-finished
  // job. An unknown id is ignored.
  update(job_id, [&](PointerChoreographyJob& job) {
    job.phase = phase;
    job.completed_at_epoch_ms = now;
    job.active_gesture_id.reset();
    job.error = std::move(error);
  });
}

std::expected<json::Value, std::string> PointerChoreographyJobs::status(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return std::unexpected(not_found(job_id));
  return pointer_choreography_status_json(it->second);
}

// Does not wait for the worker and leaves the phase alone, so the returned status can still show
// the job as live. Cancelling a finished job is not an error; its status comes back unchanged.
std::expected<json::Value, std::string> PointerChoreographyJobs::cancel(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return std::unexpected(not_found(job_id));
  PointerChoreographyJob& job = it->second;
  if (job.live()) {
    job.cancellation_requested = true;
    // The worker's copy of the job data points to this same atomic, while the field above is what
    // the status reports.
    job.cancel_flag->store(true);
  }
  return pointer_choreography_status_json(job);
}

std::size_t PointerChoreographyJobs::size() {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

// The static is initialised once even under concurrent first calls. Shared ownership lets a
// detached worker keep the registry alive through its own copy.
const std::shared_ptr<PointerChoreographyJobs>& pointer_choreography_jobs() {
  static const auto jobs = std::make_shared<PointerChoreographyJobs>();
  return jobs;
}

std::optional<std::string> active_pointer_choreography_job_id() { return pointer_choreography_jobs()->active_job_id(); }

// Returns nothing on success or the system's error text if the thread could not be created. The
// thread is detached and nobody joins it, so `body` has to own whatever it uses.
std::optional<std::string> start_dedicated_pointer_worker(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] {
      // "framewell-agent-pointer" in log lines; thread names hold 15 bytes.
      pthread_setname_np(pthread_self(), "fw-agent-ptr");
      // No interactive scheduling class without privileges: normal scheduling, but wake-ups to the
      // nanosecond.
      prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
      body();
    }).detach();
  } catch (const std::system_error& e) {
    return e.code().message();
  }
  return std::nullopt;
}

ChoreographyParts process_choreography_parts() {
  return ChoreographyParts{recording::session_slot(), pointer_choreography_jobs(), &start_dedicated_pointer_worker};
}

// Refusals before arming leave no record behind; a failure to start the worker does leave one,
// marked as failed.
std::expected<json::Value, std::string> start_pointer_choreography_job(
    const agent_bridge::AgentRecordingPointerChoreographyStartArgs& args, const ChoreographyParts& parts) {
  PointerChoreographyJobs& jobs = *parts.jobs;
  // Refuses early, before any compiling, and with a text that names the owner of the stream.
  if (auto id = jobs.active_job_id()) return std::unexpected(choreography_owns_stream(*id));

  const std::uint64_t now = jobs.now_epoch_ms();
  // Read right next to the wall clock, because the two are used as a pair to place the start on
  // the steady clock. A later change of the system time then does not move the start.
  const auto monotonic_now = std::chrono::steady_clock::now();
  if (args.start_epoch_ms > add_ms(now, kMaxStartAheadMs))
    return std::unexpected(fmt::format("pointer choreography startEpochMs may be at most {}ms ahead", kMaxStartAheadMs));
  // Adds the margin to the start instead of subtracting it from `now`, which could wrap below zero
  // for a small `now`; both sums saturate.
  if (add_ms(args.start_epoch_ms, kMaxStartBehindMs) < now)
    return std::unexpected(
        fmt::format("pointer choreography startEpochMs may be at most {}ms in the past", kMaxStartBehindMs));

  // Copies of the take's data, so that compiling can run after the slot's lock is released.
  struct Seen {
    CaptureSpace capture;
    MonotonicInstant started;
    std::optional<Point> previous;
  };
  auto seen = parts.slot->with([](std::optional<ActiveRecording>& take) -> std::expected<Seen, std::string> {
    if (!take) return std::unexpected(kNoRecording);
    if (!take->capture_space) return std::unexpected(kNoCaptureSpace);
    std::optional<Point> previous;
    // The last sample counts as an endpoint only once the take has seen authored input; a purely
    // physical recording does not force where the first gesture starts.
    if (take->authored_input_seen && !take->cursor_positions.empty())
      previous = Point{take->cursor_positions.back().x, take->cursor_positions.back().y};
    return Seen{*take->capture_space, take->started_at, previous};
  });
  if (!seen) return std::unexpected(std::move(seen.error()));

  auto gestures = compile_pointer_choreography(args.gestures, args.coordinate_space, seen->capture, seen->previous);
  if (!gestures) return std::unexpected(std::move(gestures.error()));

  PointerChoreographyJob job;
  job.job_id = next_pointer_choreography_job_id(now);
  job.start_epoch_ms = args.start_epoch_ms;
  job.gesture_count = gestures->size();
  job.created_at_epoch_ms = now;
  const auto start = time::epoch_ms_to_instant(args.start_epoch_ms, now, monotonic_now);
  // Splits nanoseconds into whole seconds and the remainder: 12,345,678,901 becomes 12 s and
  // 345,678,901 ns.
  const std::int64_t start_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
  // Copies the id and shares the cancel flag while `job` is still intact, as it is moved into the
  // registry next.
  PointerChoreographyWork work{job.job_id,
                               std::move(*gestures),
                               seen->started,
                               MonotonicInstant{start_ns / 1'000'000'000, start_ns % 1'000'000'000},
                               job.cancel_flag,
                               args.start_epoch_ms};

  // Comes before the worker starts so that the worker finds its record, and settles the race with
  // another start that also passed the early check.
  auto armed = jobs.insert_armed(std::move(job));
  if (!armed) return armed;

  // Copied because `work` moves into the closure below, while the failure path still needs the id.
  const std::string job_id = work.job_id;
  auto failed = parts.start_worker([work = std::move(work), slot = parts.slot, registry = parts.jobs]() mutable {
    run_pointer_choreography(std::move(work), std::move(slot), std::move(registry));
  });
  // The record is already armed, so it has to be closed here; left as it was, it would make later
  // starts fail as if a job were active.
  if (failed) {
    std::string text = "could not start dedicated pointer worker: " + *failed;
    jobs.finish(job_id, kPhaseFailed, text);
    std::fprintf(stderr, "[agent-bridge] framewell-agent-pointer for %s: %s\n", job_id.c_str(), text.c_str());
    return std::unexpected(std::move(text));
  }
  // Still the status captured at arming, even if the worker has moved on since.
  return armed;
}

std::expected<json::Value, std::string> pointer_choreography_job_status(
    const agent_bridge::AgentRecordingPointerChoreographyJobArgs& args, PointerChoreographyJobs& jobs) {
  return jobs.status(args.job_id);
}

std::expected<json::Value, std::string> cancel_pointer_choreography_job(
    const agent_bridge::AgentRecordingPointerChoreographyJobArgs& args, PointerChoreographyJobs& jobs) {
  return jobs.cancel(args.job_id);
}

}  // namespace fw::pointer_choreography
