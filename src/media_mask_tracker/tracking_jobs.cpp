/*
 * Runs mask tracking jobs, one at a time per registry, each on a detached thread that calls the
 * native tracker. A start registers the job as queued and launches the worker, which marks it
 * running, has the answer parsed and checked, and records the outcome under the job's lock.
 * Progress and cancellation travel through atomics in the job, so the native callbacks take no
 * lock. Where both locks are needed, the registry's mutex comes before the job's.
 */
#include "media_mask_tracker/tracking_jobs.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/utf8.h"

namespace fw::media_mask_tracker {

namespace {

// Counted from the end of a job, not from its start, and applied when another job is started.
constexpr auto kRetention = std::chrono::seconds(900);

std::string unknown_job(std::string_view job_id) {
  return "unknown or expired media mask tracking job: " + std::string(job_id);
}

bool is_active(MediaMaskTrackingPhase phase) {
  return phase == MediaMaskTrackingPhase::Queued || phase == MediaMaskTrackingPhase::Running;
}

// Steps between the request and the outcome; an error text or the checked result.
std::expected<MediaMaskTrackingResult, std::string> track(const ResolvedMediaMaskTrackingRequest& request,
                                                          MediaMaskTrackingJob& job, const NativeTracker& native) {
  const std::string text = native_tracker_request(request);
  // The text goes over as a C string, so a NUL inside it would silently cut the request short.
  if (text.find('\0') != std::string::npos) return std::unexpected(std::string("tracking request contained an interior NUL"));
  char* answer = native.track(text.c_str(), is_tracking_cancelled, report_tracking_progress, &job);
  if (answer == nullptr) return std::unexpected(std::string("native mask tracker returned no result"));
  // The answer belongs to the tracker and is gone after `release`, so it is copied first. Bytes
  // that are not valid UTF-8 are replaced here, which lets a damaged error text still get through
  // the JSON parser.
  const std::string copy = utf8::lossy(answer);
  native.release(answer);
  auto value = json::parse(copy);
  if (!value) return std::unexpected("native mask tracker returned invalid JSON: " + value.error());
  const auto ok = value->is_object() ? value->find("ok") : value->end();
  // Only a boolean true counts as success. An `ok` of 1 falls through to the error text below, or
  // to the general failure message if there is none.
  if (value->is_object() && ok != value->end() && ok->is_boolean() && ok->get<bool>()) {
    auto result = read_tracking_result(*value, copy);
    if (!result) return std::unexpected("native mask tracker returned an invalid result: " + result.error());
    if (auto failure = validate_tracking_result(*result)) return std::unexpected(std::move(*failure));
    return std::move(*result);
  }
  if (value->is_object()) {
    const auto error = value->find("error");
    if (error != value->end() && error->is_string()) return std::unexpected(error->get<std::string>());
  }
  return std::unexpected(std::string("native mask tracker failed"));
}

}  // namespace

std::string_view phase_text(MediaMaskTrackingPhase phase) {
  switch (phase) {
    case MediaMaskTrackingPhase::Queued: return "queued";
    case MediaMaskTrackingPhase::Running: return "running";
    case MediaMaskTrackingPhase::Completed: return "completed";
    case MediaMaskTrackingPhase::Cancelled: return "cancelled";
    case MediaMaskTrackingPhase::Failed: return "failed";
  }
  return "failed";
}

json::OrderedValue snapshot_media_mask_tracking_job(MediaMaskTrackingJob& job) {
  std::lock_guard guard(job.lock);
  // The callback stores whatever frame it is told, so the range is enforced on reading: for a job
  // from 10 to 40, a reported 99 shows as 40. std::clamp needs start_frame not to exceed
  // end_frame.
  const std::uint64_t current =
      std::clamp<std::uint64_t>(job.current_source_frame.load(), job.start_frame, job.end_frame);
  double progress = 1.0;
  if (job.phase != MediaMaskTrackingPhase::Completed) {
    // Frame 25 of 10 to 40 gives 15 / 30 = 0.5. A job of a single frame would divide by zero, so
    // its span counts as 1.
    const double span = job.end_frame == job.start_frame ? 1.0 : double(job.end_frame - job.start_frame);
    progress = std::min(double(current - job.start_frame) / span, 1.0);
  }
  json::OrderedValue status = {
      {"jobId", job.job_id},
      {"phase", phase_text(job.phase)},
      {"currentSourceFrame", current},
      {"startFrame", job.start_frame},
      {"endFrame", job.end_frame},
      {"decodedFrames", std::min<std::uint64_t>(job.decoded_frames.load(), 4294967295u)},
      {"progress", progress},
  };
  if (job.result) status["result"] = tracking_result_json(*job.result);
  if (job.error) status["error"] = *job.error;
  return status;
}

int is_tracking_cancelled(void* context) {
  if (context == nullptr) return 0;
  return static_cast<MediaMaskTrackingJob*>(context)->cancel_requested.load() ? 1 : 0;
}

void report_tracking_progress(void* context, std::int64_t source_frame, std::int64_t decoded_frames) {
  if (context == nullptr) return;
  auto* job = static_cast<MediaMaskTrackingJob*>(context);
  // A negative number leaves the previous value standing, so the tracker can report one figure
  // without the other.
  if (source_frame >= 0) job->current_source_frame.store(std::uint64_t(source_frame));
  if (decoded_frames >= 0) job->decoded_frames.store(std::uint64_t(decoded_frames));
}

void run_media_mask_tracking(const ResolvedMediaMaskTrackingRequest& request, std::shared_ptr<MediaMaskTrackingJob> job,
                             const NativeTracker& native, const std::function<Monotonic()>& monotonic) {
  {
    std::lock_guard guard(job->lock);
    job->phase = MediaMaskTrackingPhase::Running;
  }
  // Stays empty if `track` throws, which keeps an exception apart from an ordinary error text. An
  // exception leaving the thread's function would end the process.
  std::optional<std::expected<MediaMaskTrackingResult, std::string>> outcome;
  try {
    outcome = track(request, *job, native);
  } catch (...) {
    outcome.reset();
  }
  // Held to the end, so a reader sees phase, result, error and finish time change together.
  std::lock_guard guard(job->lock);
  if (!outcome) {
    job->phase = MediaMaskTrackingPhase::Failed;
    job->error = "native mask tracker panicked";
  } else if (*outcome) {
    // The final figures replace the last reported ones. They and the phase are read before the
    // result is moved into the job.
    job->current_source_frame.store((*outcome)->last_tracked_source_frame);
    job->decoded_frames.store((*outcome)->decoded_frames);
    job->phase = (*outcome)->cancelled ? MediaMaskTrackingPhase::Cancelled : MediaMaskTrackingPhase::Completed;
    job->result = std::move(**outcome);
  } else {
    // A failure after a cancel request counts as cancelled. A successful answer is judged by its
    // own `cancelled` field instead, so a request that comes too late still ends as completed.
    job->phase = job->cancel_requested.load() ? MediaMaskTrackingPhase::Cancelled : MediaMaskTrackingPhase::Failed;
    job->error = std::move(outcome->error());
  }
  job->finished_at = monotonic();
}

MediaMaskTrackingRegistry::MediaMaskTrackingRegistry(NativeTracker native, TrackingClocks clocks)
    : native_(native), clocks_(std::move(clocks)) {}

std::expected<json::OrderedValue, std::string> MediaMaskTrackingRegistry::start(
    const ResolvedMediaMaskTrackingRequest& request) {
  std::shared_ptr<MediaMaskTrackingJob> job;
  {
    // Held from the purge to the insertion, so two simultaneous starts cannot both find the
    // registry idle.
    std::lock_guard registry(mutex_);
    const Monotonic now = clocks_.monotonic();
    std::erase_if(jobs_, [&](const auto& entry) {
      std::lock_guard guard(entry.second->lock);
      const auto& finished = entry.second->finished_at;
      // The cast drops fractions: 899.9 seconds count as 899 and the job stays. Unfinished jobs
      // have no finish time and are kept.
      return finished && std::chrono::duration_cast<std::chrono::seconds>(now - *finished) >= kRetention;
    });
    for (const auto& [id, other] : jobs_) {
      std::lock_guard guard(other->lock);
      if (is_active(other->phase)) return std::unexpected(std::string("another media mask tracking job is already running"));
    }
    // The sequence number keeps ids distinct when two starts fall in the same millisecond or the
    // wall clock steps back.
    const std::string id =
        "mask-track-" + std::to_string(clocks_.wall_ms()) + "-" + std::to_string(sequence_.fetch_add(1));
    job = std::make_shared<MediaMaskTrackingJob>(id, request.start_frame, request.end_frame);
    jobs_[id] = job;
  }
  // Taken before the thread exists, so the answer is still `queued` however fast the worker is.
  json::OrderedValue snapshot = snapshot_media_mask_tracking_job(*job);
  try {
    // The worker owns copies of the request, tracker and clock and shares the job, so it never
    // touches the registry.
    std::thread worker([request, job, native = native_, monotonic = clocks_.monotonic]() mutable {
      pthread_setname_np(pthread_self(), "fw-mask-tracker");  // a naming failure is harmless
      run_media_mask_tracking(request, std::move(job), native, monotonic);
    });
    worker.detach();
  } catch (const std::system_error& failure) {
    std::lock_guard registry(mutex_);
    // Left in place, the job would stay queued, never be purged and block later starts.
    jobs_.erase(job->job_id);
    return std::unexpected("could not start media mask tracker thread: " + std::string(std::strerror(failure.code().value())));
  }
  return snapshot;
}

std::expected<json::OrderedValue, std::string> MediaMaskTrackingRegistry::status(std::string_view job_id) {
  std::lock_guard registry(mutex_);
  const auto found = jobs_.find(job_id);
  if (found == jobs_.end()) return std::unexpected(unknown_job(job_id));
  return snapshot_media_mask_tracking_job(*found->second);
}

std::expected<json::OrderedValue, std::string> MediaMaskTrackingRegistry::cancel(std::string_view job_id) {
  std::lock_guard registry(mutex_);
  const auto found = jobs_.find(job_id);
  if (found == jobs_.end()) return std::unexpected(unknown_job(job_id));
  // Sets the flag and returns without waiting; the phase changes once the worker records its
  // outcome.
  found->second->cancel_requested.store(true);
  return snapshot_media_mask_tracking_job(*found->second);
}

MediaMaskTrackingRegistry& process_tracking_registry() {
  static MediaMaskTrackingRegistry registry;
  return registry;
}

}  // namespace fw::media_mask_tracker
