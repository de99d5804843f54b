// Mask tracking jobs: the process-wide registry, one worker thread per job that runs the native
// tracker and checks its answer, and the status record all three commands answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "framewell_media_mask_tracker.h"
#include "media_mask_tracker/tracking_request.h"
#include "media_mask_tracker/tracking_result.h"

namespace fw::media_mask_tracker {

enum class MediaMaskTrackingPhase { Queued, Running, Completed, Cancelled, Failed };
std::string_view phase_text(MediaMaskTrackingPhase phase);

using Monotonic = std::chrono::steady_clock::time_point;

struct MediaMaskTrackingJob {
  MediaMaskTrackingJob(std::string id, std::uint32_t start, std::uint32_t end)
      : job_id(std::move(id)), start_frame(start), end_frame(end), current_source_frame(start) {}

  const std::string job_id;
  const std::uint32_t start_frame;
  const std::uint32_t end_frame;
  std::atomic<std::uint64_t> current_source_frame;
  std::atomic<std::uint64_t> decoded_frames{0};
  std::atomic<bool> cancel_requested{false};

  std::mutex lock;  // guards the members below
  MediaMaskTrackingPhase phase = MediaMaskTrackingPhase::Queued;
  std::optional<MediaMaskTrackingResult> result;
  std::optional<std::string> error;
  std::optional<Monotonic> finished_at;
};

// The native tracker's two entry points; tests put scripted ones in their place.
struct NativeTracker {
  char* (*track)(const char*, fw_mask_tracker_is_cancelled_fn, fw_mask_tracker_progress_fn, void*) =
      fw_track_media_mask_json;
  void (*release)(char*) = fw_free_media_mask_tracker_json;
};

struct TrackingClocks {
  std::function<Monotonic()> monotonic = [] { return std::chrono::steady_clock::now(); };
  // Milliseconds since 1970 UTC, 0 before.
  std::function<std::uint64_t()> wall_ms = [] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms > 0 ? std::uint64_t(ms) : std::uint64_t(0);
  };
};

// The status record: keys in fixed order, `result` and `error` only when present.
json::OrderedValue snapshot_media_mask_tracking_job(MediaMaskTrackingJob& job);

// The callbacks handed to the native tracker with the job as context.
int is_tracking_cancelled(void* context);
void report_tracking_progress(void* context, std::int64_t source_frame, std::int64_t decoded_frames);

// The whole body of a job's thread: runs the native tracker and records the outcome in the job.
void run_media_mask_tracking(const ResolvedMediaMaskTrackingRequest& request, std::shared_ptr<MediaMaskTrackingJob> job,
                             const NativeTracker& native, const std::function<Monotonic()>& monotonic);

class MediaMaskTrackingRegistry {
 public:
  explicit MediaMaskTrackingRegistry(NativeTracker native = {}, TrackingClocks clocks = {});

  // Purges jobs finished 900 s or more ago, refuses while a job is active, registers the job and
  // starts its worker; answers the new job's status.
  std::expected<json::OrderedValue, std::string> start(const ResolvedMediaMaskTrackingRequest& request);
  std::expected<json::OrderedValue, std::string> status(std::string_view job_id);
  // Sets the job's cancel flag (in every phase) and answers its status at that moment.
  std::expected<json::OrderedValue, std::string> cancel(std::string_view job_id);

 private:
  NativeTracker native_;
  TrackingClocks clocks_;
  std::atomic<std::uint64_t> sequence_{1};
  std::mutex mutex_;  // guards jobs_; taken before any job's lock
  std::map<std::string, std::shared_ptr<MediaMaskTrackingJob>, std::less<>> jobs_;
};

// The process's registry, created on first use.
MediaMaskTrackingRegistry& process_tracking_registry();

}  // namespace fw::media_mask_tracker
